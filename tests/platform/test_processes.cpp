/*
 * Tests reading process information from /proc: parsing /proc/pid/maps text into file-backed
 * mappings, listing process ids, start times, the image and mapped files of another process, file
 * identities by device and inode, and a reusable TProcessReader. It also covers TerminateProcess,
 * which signals a process only when its id and start time still match, and TKillCapability, which
 * raises CAP_KILL for the calling thread. Child processes come from TMapper, which maps or loads a
 * given file and can be ended or reaped on request. Driver-based tests run the terminate path
 * where pidfd_open is refused.
 */
#include "platform/processes.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "child_process.h"
#include "hidden_proc.h"
#include "temp_tree.h"

using namespace platform;
using platform_test::KilledBy;
using platform_test::MapperPath;
using platform_test::TChild;
using platform_test::TMapper;
using platform_test::TTempTree;

namespace {

const std::u16string SignDataPath = FromUtf8(FIXTURE_DIR "/platform/libfixture_signdata.so");

bool WriteText(const std::u16string& path, const std::string& text) {
  return WriteWholeFile(path, text.data(), text.size());
}

// Returns a pointer into files.Modules, valid only while files is unchanged.
const TMappedFile* FindModule(const TProcessFiles& files, const std::u16string& path) {
  for (const auto& module : files.Modules)
    if (module.Path == path) return &module;
  return nullptr;
}

// Lists every module path, one per line, for failure messages.
std::string ModulePaths(const TProcessFiles& files) {
  std::string text;
  for (const auto& module : files.Modules) text += ToUtf8(module.Path) + "\n";
  return text;
}

// The largest process id plus one: never the id of a process.
Cardinal MissingProcessId() {
  std::string text;
  ReadWholeFile(u"/proc/sys/kernel/pid_max", text);
  // The file holds pid_max followed by a newline. stoul stops at the newline, so the text
  // "4194304\n" gives 4194304.
  return static_cast<Cardinal>(std::stoul(text));
}

// The image line's path is passed in and left out. Anonymous, bracketed and relative lines are
// dropped. Every other file is kept once per path and identity: libc's two ranges and its repeat
// on the last line give one entry, while the two /opt/app/lib.so files on different devices give
// two.
TEST(ParseMappedFiles, KeepsEachFileBackedMappingOnce) {
  const std::string maps =
      "55d0c0a00000-55d0c0a02000 r--p 00000000 fe:00 247134                     /usr/bin/prog\n"
      "55d0c0a02000-55d0c0a07000 r-xp 00002000 fe:00 247134                     /usr/bin/prog\n"
      "55d0c1e8d000-55d0c1eae000 rw-p 00000000 00:00 0                          [heap]\n"
      "7f1c2a000000-7f1c2a021000 rw-p 00000000 00:00 0 \n"
      "7f1c2a200000-7f1c2a228000 r--p 00000000 fe:00 332835                     /usr/lib/libc.so.6\n"
      "7f1c2a228000-7f1c2a3bd000 r-xp 00028000 fe:00 332835                     /usr/lib/libc.so.6\n"
      "7f1c2a400000-7f1c2a401000 r--s 00000000 103:0a 12                        /a dir/two words.so\n"
      "7f1c2a401000-7f1c2a402000 r--p 00000000 fe:00 77                         /tmp/line\\012break\n"
      "7f1c2a402000-7f1c2a403000 r--p 00000000 fe:00 78                         /tmp/back\\slash\n"
      "7f1c2a403000-7f1c2a404000 r--p 00000000 fe:00 79                         /tmp/gone.so (deleted)\n"
      "7f1c2a404000-7f1c2a405000 rw-s 00000000 00:01 2050                       /memfd:cache (deleted)\n"
      // one path, two files: the second mounted over the first one's folder
      "7f1c2a408000-7f1c2a409000 r--p 00000000 fe:00 90                         /opt/app/lib.so\n"
      "7f1c2a409000-7f1c2a40a000 r--p 00000000 00:2c 90                         /opt/app/lib.so\n"
      "7f1c2a405000-7f1c2a406000 rw-s 00000000 00:05 0                          /dev/zero (deleted)\n"
      "7f1c2a406000-7f1c2a407000 r--p 00000000 fe:00 80                         relative\n"
      "7ffd5b1e0000-7ffd5b1e2000 r-xp 00000000 00:00 0                          [vdso]\n"
      "7f1c2a200000-7f1c2a228000 r--p 00000000 fe:00 332835                     /usr/lib/libc.so.6";
  const struct {
    std::u16string Path;
    TFileIdentity Identity;
  } expected[] = {
      {u"/usr/lib/libc.so.6", {makedev(0xfe, 0), 332835}},
      {u"/a dir/two words.so", {makedev(0x103, 0x0a), 12}},
      {u"/tmp/line\nbreak", {makedev(0xfe, 0), 77}},
      {u"/tmp/back\\slash", {makedev(0xfe, 0), 78}},
      {u"/tmp/gone.so (deleted)", {makedev(0xfe, 0), 79}},
      {u"/memfd:cache (deleted)", {makedev(0, 1), 2050}},
      {u"/opt/app/lib.so", {makedev(0xfe, 0), 90}},
      {u"/opt/app/lib.so", {makedev(0, 0x2c), 90}},
  };
  const auto files = ParseMappedFiles(maps, u"/usr/bin/prog");
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ToUtf8(files[i].Path), ToUtf8(expected[i].Path));
    EXPECT_EQ(files[i].Identity, expected[i].Identity);
  }
  EXPECT_TRUE(ParseMappedFiles("", u"/x").empty());
  // Empty input and lines without the full set of fields give no entries.
  EXPECT_TRUE(ParseMappedFiles("garbage\n\n7f00-7f01 r--p", u"/x").empty());
}

TEST(Processes, ListsRunningProcessesInOrder) {
  TMapper child;
  ASSERT_TRUE(child.Ready());
  std::vector<Cardinal> ids;
  ASSERT_TRUE(ListProcessIds(ids)) << ToUtf8(LastErrorText());
  // Ids come back in ascending order and include both this process and the live child.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (const Cardinal id : {CurrentProcessId(), child.Id()})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

// Where /proc is not the process file system nothing is listed, and that
// is a failure with a reason, never an empty list.
TEST(Processes, ListingFailsWhereProcIsNoProcessFileSystem) {
  std::string listed, why;
  const bool ran = platform_test::RunWithProcHidden(
      [] {
        std::vector<Cardinal> ids;
        SetLastError(0);
        // Encodes both the outcome and whether a last error was set, because the call runs with
        // /proc hidden and only this string comes back.
        const std::string answer = ListProcessIds(ids) ? "listed " + std::to_string(ids.size()) : "failed";
        return answer + (GetLastError() != 0 ? " with a reason" : " without a reason");
      },
      listed, why);
  // Skipped where /proc cannot be hidden, with the helper's reason.
  if (!ran) GTEST_SKIP() << why;
  EXPECT_EQ(listed, "failed with a reason");
}

TEST(Processes, StartTimeNamesOneProcess) {
  TMapper first;
  ASSERT_TRUE(first.Ready());
  const std::uint64_t started = ProcessStartTime(first.Id());
  EXPECT_NE(started, 0u);
  // Stable across calls, so it can tell one process from another that later got the same id.
  EXPECT_EQ(ProcessStartTime(first.Id()), started);
  EXPECT_GE(ProcessStartTime(first.Id()), ProcessStartTime(CurrentProcessId()));
  first.CloseInput();
  first.Wait();
  // Once the child is reaped, its start time reads as 0, the same as for an id no process has.
  EXPECT_EQ(ProcessStartTime(first.Id()), 0u);
  EXPECT_EQ(ProcessStartTime(MissingProcessId()), 0u);
}

TEST(ReadProcessFiles, ShowsTheImageAndTheMappedFiles) {
  TTempTree tree;
  // A name with a line break (escaped by /proc) deep enough to be longer
  // than any fixed name buffer.
  std::u16string dir = tree.Path();
  while (dir.size() < 400) dir += u"/a-rather-long-directory-name";
  ASSERT_TRUE(MakeDirectories(dir));
  const std::u16string data = dir + u"/line\nbreak.dat";
  ASSERT_TRUE(WriteText(data, "mapped data"));
  TMapper child("mmap", data);
  ASSERT_TRUE(child.Ready());

  TProcessFiles files;
  ASSERT_TRUE(ReadProcessFiles(child.Id(), files)) << ToUtf8(LastErrorText());
  EXPECT_EQ(files.StartTime, ProcessStartTime(child.Id()));
  // The image is the mapper program, and it is not repeated among the modules.
  EXPECT_EQ(ToUtf8(files.Image.Path), MapperPath);
  TFileIdentity image;
  ASSERT_TRUE(FileIdentity(FromUtf8(MapperPath), image));
  EXPECT_EQ(files.Image.Identity, image);
  EXPECT_EQ(FindModule(files, files.Image.Path), nullptr) << "the image is no module";

  const TMappedFile* module = FindModule(files, data);
  ASSERT_NE(module, nullptr) << ModulePaths(files);
  TFileIdentity identity;
  ASSERT_TRUE(FileIdentity(data, identity));
  EXPECT_EQ(module->Identity, identity);
  // The file appears once, however many maps lines it spans.
  EXPECT_EQ(std::count_if(files.Modules.begin(), files.Modules.end(),
                          [&](const TMappedFile& m) { return m.Path == data; }),
            1);

  // Removed while mapped: the same file under the name /proc gives it now.
  ASSERT_TRUE(DeleteFile(data));
  ASSERT_TRUE(ReadProcessFiles(child.Id(), files));
  EXPECT_EQ(FindModule(files, data), nullptr);
  // Once deleted, the file is listed under the name /proc now gives it, with " (deleted)", and
  // keeps its identity.
  module = FindModule(files, data + u" (deleted)");
  ASSERT_NE(module, nullptr) << ModulePaths(files);
  EXPECT_EQ(module->Identity, identity);
}

TEST(ReadProcessFiles, ResolvesTheLinksOfALoadedLibrary) {
  TTempTree tree;
  const std::u16string library = tree / u"libx.so.1.2";
  ASSERT_TRUE(CopyFile(SignDataPath, library));
  const std::string link = ToUtf8(tree / u"libx.so.1");
  ASSERT_EQ(::symlink("libx.so.1.2", link.c_str()), 0);
  TMapper child("dlopen", FromUtf8(link));
  ASSERT_TRUE(child.Ready());

  TProcessFiles files;
  ASSERT_TRUE(ReadProcessFiles(child.Id(), files));
  // The library is listed by the file it resolves to, not by the link it was loaded through.
  EXPECT_NE(FindModule(files, library), nullptr) << ModulePaths(files);
  EXPECT_EQ(FindModule(files, FromUtf8(link)), nullptr);
}

// Processes of the test's own making: which ids are kernel threads, or
// whether any is visible, depends on the pid namespace the suite runs in.
TEST(ReadProcessFiles, FailsForWhatIsNoReadableProcess) {
  TProcessFiles files;
  EXPECT_FALSE(ReadProcessFiles(MissingProcessId(), files));
  // Id 0 names no readable process.
  EXPECT_FALSE(ReadProcessFiles(0, files));
  TMapper zombie, gone;
  ASSERT_TRUE(zombie.Ready() && gone.Ready());
  zombie.CloseInput();
  zombie.WaitForEnd();  // ended, not reaped: no image any more
  EXPECT_FALSE(ReadProcessFiles(zombie.Id(), files));
  gone.CloseInput();
  gone.Wait();
  EXPECT_FALSE(ReadProcessFiles(gone.Id(), files)) << "a process that has ended and been reaped";
}

TEST(FileIdentity, IsSharedByEveryNameOfAFile) {
  TTempTree tree;
  ASSERT_TRUE(WriteText(tree / u"a", "x"));
  ASSERT_TRUE(CopyFile(tree / u"a", tree / u"copy"));
  ASSERT_EQ(::symlink("a", ToUtf8(tree / u"soft").c_str()), 0);
  ASSERT_EQ(::link(ToUtf8(tree / u"a").c_str(), ToUtf8(tree / u"hard").c_str()), 0);
  TFileIdentity a, other;
  ASSERT_TRUE(FileIdentity(tree / u"a", a));
  for (const auto* name : {u"soft", u"hard"}) {
    ASSERT_TRUE(FileIdentity(tree / name, other));
    EXPECT_EQ(other, a);
  }
  ASSERT_TRUE(FileIdentity(tree / u"copy", other));
  // A copy is a separate file with its own inode, while soft and hard links share the original's
  // identity.
  EXPECT_NE(other, a);
  EXPECT_FALSE(FileIdentity(tree / u"missing", other));
  // A missing name fails with ENOENT.
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));
}

// What a name is matched by is what the kernel shows of the file once a
// process maps it, whatever name it was mapped by.
TEST(MappedFileIdentity, IsWhatAProcessMappingTheFileShows) {
  TTempTree tree;
  ASSERT_TRUE(WriteText(tree / u"file", "mapped"));
  ASSERT_TRUE(WriteText(tree / u"empty", ""));
  ASSERT_EQ(::symlink("file", ToUtf8(tree / u"link").c_str()), 0);
  TMapper holder("mmap", tree / u"file");
  ASSERT_TRUE(holder.Ready());
  TProcessFiles files;
  ASSERT_TRUE(ReadProcessFiles(holder.Id(), files));
  const TMappedFile* mapped = FindModule(files, tree / u"file");
  ASSERT_NE(mapped, nullptr) << ModulePaths(files);
  for (const auto* name : {u"file", u"link"}) {
    TFileIdentity identity;
    ASSERT_TRUE(MappedFileIdentity(tree / name, identity)) << ToUtf8(name);
    // The identity comes from what a process mapping the file shows, and a link gives the same one
    // as its target.
    EXPECT_EQ(identity, mapped->Identity) << ToUtf8(name);
  }
  // An empty file, a device, a directory: what stat gives on this file system.
  for (const std::u16string& name : {tree / u"empty", std::u16string(u"/dev/null"), tree.Path()}) {
    TFileIdentity identity, stated;
    ASSERT_TRUE(MappedFileIdentity(name, identity)) << ToUtf8(name);
    ASSERT_TRUE(FileIdentity(name, stated));
    EXPECT_EQ(identity, stated) << ToUtf8(name);
  }
  TFileIdentity none;
  EXPECT_FALSE(MappedFileIdentity(tree / u"missing", none));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));
}

// One reader for process after process: each gives its own mappings, their
// paths as bytes with a line break decoded, a file's run of lines once.
TEST(ProcessReader, ReadsTheMappingsOfOneProcessAfterAnother) {
  TTempTree tree;
  const std::u16string first = tree / u"line\nbreak.dat", second = tree / u"second.dat";
  ASSERT_TRUE(WriteText(first, "first") && WriteText(second, "second"));
  TMapper a("mmap", first), b("mmap", second);
  ASSERT_TRUE(a.Ready() && b.Ready());
  TProcessReader reader;
  const auto paths = [&](Cardinal id) {
    std::vector<std::string> seen;
    EXPECT_TRUE(reader.Open(id)) << ToUtf8(LastErrorText());
    TMapping mapping;
    // at is a cursor that NextMapping moves forward. The loop ends when NextMapping returns false.
    for (std::size_t at = 0; reader.NextMapping(at, mapping);) {
      // Adjacent lines of the same file come out as one mapping, so no path follows itself.
      EXPECT_TRUE(seen.empty() || seen.back() != mapping.Path) << mapping.Path;
      seen.emplace_back(mapping.Path);
    }
    return seen;
  };
  const auto count = [](const std::vector<std::string>& seen, const std::u16string& path) {
    return std::count(seen.begin(), seen.end(), ToUtf8(path));
  };
  const std::vector<std::string> ofA = paths(a.Id());
  EXPECT_EQ(count(ofA, first), 1);
  EXPECT_EQ(count(ofA, second), 0);
  EXPECT_EQ(count(ofA, FromUtf8(MapperPath)), 1) << "the image is a mapping too";
  const std::vector<std::string> ofB = paths(b.Id());
  EXPECT_EQ(count(ofB, first), 0);
  EXPECT_EQ(count(ofB, second), 1);

  // The rest is read only when asked, of the process read last.
  TProcessFiles files;
  // Reads the rest for the process opened last, which is b.
  ASSERT_TRUE(reader.ReadFiles(files));
  EXPECT_EQ(files.StartTime, ProcessStartTime(b.Id()));
  EXPECT_NE(FindModule(files, second), nullptr) << ModulePaths(files);
  // b shares this test's mount namespace.
  EXPECT_TRUE(reader.InOwnMountNamespace());

  EXPECT_FALSE(reader.Open(MissingProcessId()));
  std::size_t at = 0;
  TMapping mapping;
  // A failed Open leaves nothing of b behind: no mappings and no namespace answer.
  EXPECT_FALSE(reader.NextMapping(at, mapping)) << "nothing left of the process before";
  EXPECT_FALSE(reader.InOwnMountNamespace());

  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  // Started under unshare --mount, the child gets a mount namespace of its own, so the reader must
  // report that it is not in the caller's.
  TChild other({"/usr/bin/unshare", "--mount", MapperPath});
  if (other.ReadLine() != "ready") GTEST_SKIP() << "unshare cannot make a mount namespace here";
  ASSERT_TRUE(reader.Open(other.Id()));
  EXPECT_FALSE(reader.InOwnMountNamespace());
}

TEST(TerminateProcess, EndsTheProcessFoundBySignal9) {
  TMapper child;
  ASSERT_TRUE(child.Ready());
  ASSERT_TRUE(TerminateProcess(child.Id(), ProcessStartTime(child.Id()), true))
      << ToUtf8(LastErrorText());
  // TerminateProcess returns only after the child has ended.
  EXPECT_FALSE(child.Running()) << "waited for its end";
  EXPECT_TRUE(KilledBy(child.Wait(), SIGKILL));

  TMapper unknownStart;
  ASSERT_TRUE(unknownStart.Ready());
  // A start time of 0 means unknown, and then any process with that id is ended.
  ASSERT_TRUE(TerminateProcess(unknownStart.Id(), 0));
  EXPECT_TRUE(KilledBy(unknownStart.Wait(), SIGKILL));
}

TEST(TerminateProcess, LeavesAProcessOfAnotherStartTimeAlone) {
  TMapper child;
  ASSERT_TRUE(child.Ready());
  const std::uint64_t started = ProcessStartTime(child.Id());
  // A start time off by one in either direction is refused with ESRCH, and the child keeps
  // running.
  for (const std::uint64_t other : {started - 1, started + 1}) {
    EXPECT_FALSE(TerminateProcess(child.Id(), other, true));
    EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ESRCH));
  }
  EXPECT_TRUE(child.Running());
}

TEST(TerminateProcess, RefusesIdsThatNameNoOtherProcess) {
  // A live thread of this process.
  Cardinal sleeperId = 0;
  std::promise<void> started, stop;
  std::thread sleeper([&] {
    // gettid gives the thread's kernel id, which kill(2) would also accept as a target.
    sleeperId = static_cast<Cardinal>(::gettid());
    // The promise makes sleeperId be read only after this thread has written it.
    started.set_value();
    stop.get_future().wait();
  });
  started.get_future().wait();
  const struct {
    Cardinal Id;
    Cardinal Error;
  } cases[] = {
      {0, EINVAL},                    // kill(2) would signal the process group
      {0x80000000u, EINVAL},          // ... or the group of its negation
      {0xFFFFFFFFu, EINVAL},          // ... or every process
      {CurrentProcessId(), EINVAL},   // never itself
      {sleeperId, EINVAL},            // nor through one of its threads
      {MissingProcessId(), ESRCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_FALSE(TerminateProcess(c.Id, 0));
    EXPECT_EQ(GetLastError(), c.Error);
  }
  stop.set_value();
  sleeper.join();
}

// Capabilities of the calling thread only.
struct TCaps {
  // Only the first word of each set, capabilities 0 to 31, where CAP_KILL lies.
  std::uint32_t Effective = 0, Permitted = 0;
};

bool GetCaps(TCaps& caps) {
  // Version 3 headers take two data words. A pid of 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  caps = {data[0].effective, data[0].permitted};
  return true;
}

bool SetCaps(const TCaps& caps) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // The current sets are read first, so the second word and the inheritable set are written back
  // unchanged.
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective = caps.Effective;
  data[0].permitted = caps.Permitted;
  return ::syscall(SYS_capset, &header, data) == 0;
}

// CAP_KILL's bit in the first word.
constexpr std::uint32_t Kill = 1u << CAP_KILL;

TEST(KillCapability, IsRaisedOnlyWhilePermittedAndNotEffective) {
  TCaps caps;
  ASSERT_TRUE(GetCaps(caps));
  // Without CAP_KILL in the permitted set there is nothing to raise.
  if ((caps.Permitted & Kill) == 0) GTEST_SKIP() << "CAP_KILL is not permitted here";
  // Each case changes the capabilities of a thread of its own.
  std::thread([] {
    TCaps now;
    ASSERT_TRUE(GetCaps(now));
    // CAP_KILL stays permitted but not effective, the one state in which TKillCapability must
    // raise it.
    ASSERT_TRUE(SetCaps({now.Effective & ~Kill, now.Permitted}));
    {
      const TKillCapability raised;
      EXPECT_TRUE(raised.Raised());
      ASSERT_TRUE(GetCaps(now));
      EXPECT_NE(now.Effective & Kill, 0u);
    }
    ASSERT_TRUE(GetCaps(now));
    // The destructor has dropped it from the effective set again.
    EXPECT_EQ(now.Effective & Kill, 0u) << "restored";
  }).join();
  std::thread([] {
    TCaps before, after;
    ASSERT_TRUE(GetCaps(before));
    ASSERT_NE(before.Effective & Kill, 0u);
    { EXPECT_FALSE(TKillCapability().Raised()) << "already effective"; }
    ASSERT_TRUE(GetCaps(after));
    EXPECT_NE(after.Effective & Kill, 0u) << "and kept";
  }).join();
  std::thread([] {
    TCaps now;
    ASSERT_TRUE(GetCaps(now));
    // A thread cannot take back a capability it has dropped from its permitted set. That is why
    // this runs on a throwaway thread.
    ASSERT_TRUE(SetCaps({now.Effective & ~Kill, now.Permitted & ~Kill}));
    EXPECT_FALSE(TKillCapability().Raised()) << "not permitted";
  }).join();
}

}  // namespace

namespace {

// Without process descriptors (pidfd_open refused, as by a sandbox) the same
// checks come before kill(2).
TEST(TerminateProcess, WithoutProcessDescriptorsChecksTheSameBeforeKill) {
  TMapper child;
  ASSERT_TRUE(child.Ready());
  const std::string id = std::to_string(child.Id());
  const std::uint64_t started = ProcessStartTime(child.Id());
  // The driver first disables pidfd use, then tries the wrong start time and then the right one.
  TChild driver({platform_test::DriverPath, "nopidfd", "terminate=" + id + "," + std::to_string(started + 1),
                 "terminate=" + id + "," + std::to_string(started)},
                true);
  // The first attempt fails with error 3, ESRCH on Linux, and the second ends the child.
  ASSERT_EQ(driver.ReadAll(), "nopidfd\nterminate " + id + " failed 3\nterminate " + id + " ok\n");
  EXPECT_EQ(driver.Wait(), 0);
  EXPECT_TRUE(KilledBy(child.Wait(), SIGKILL));
}

// The ids that kill(2) reads as process groups, tried where pidfd_open
// cannot refuse them first.  As user nobody in a session of its own: were
// they signalled, only nobody's processes could be hit.
TEST(TerminateProcess, WithoutProcessDescriptorsNeverSignalsAGroup) {
  std::string why;
  if (!platform_test::CanRunAsOtherUsers(why)) GTEST_SKIP() << why;
  // Run as user 65534 in a new session, so any group kill could reach only that user's processes.
  TChild driver(platform_test::Joined(platform_test::AsUser(65534),
                                      {platform_test::DriverPath, "nopidfd", "terminate=0,0",
                                       "terminate=2147483648,0", "terminate=4294967295,0"}),
                true);
  EXPECT_EQ(driver.ReadAll(),
            "nopidfd\nterminate 0 failed 22\nterminate 2147483648 failed 22\nterminate 4294967295 failed 22\n");
  EXPECT_EQ(driver.Wait(), 0);
}

}  // namespace

TEST(ProcessHasEnded, TellsARunningProcessFromOneThatIsGoneOrReplaced) {
  TMapper child;
  ASSERT_TRUE(child.Ready());
  const std::uint64_t started = ProcessStartTime(child.Id());
  ASSERT_NE(started, 0u);
  EXPECT_FALSE(ProcessHasEnded(child.Id(), started));
  // A start time of 0 means unknown, so a live process with that id has not ended.
  EXPECT_FALSE(ProcessHasEnded(child.Id(), 0));
  // A different start time counts as the process having ended, even while the id is live.
  EXPECT_TRUE(ProcessHasEnded(child.Id(), started + 1));  // the id went to a later process
  child.CloseInput();
  child.WaitForEnd();
  // A process that has ended but is not yet reaped counts as ended.
  EXPECT_TRUE(ProcessHasEnded(child.Id(), started));  // a zombie
  child.Wait();
  EXPECT_TRUE(ProcessHasEnded(child.Id(), started));
}
