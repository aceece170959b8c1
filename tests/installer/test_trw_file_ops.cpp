// -chklock, -unlock and -test, run as the built program against
// real processes and files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "file_ops_support.h"
#include "tarnwick_run.h"
#include "tests/platform/child_process.h"
#include "tests/platform/hidden_proc.h"
#include "tests/platform/scoped_directory.h"
#include "tests/platform/temp_tree.h"
#include "unprivileged.h"

using platform::ToUtf8;
using platform_test::TMapper;
using platform_test::TTempTree;
using tarnwick_test::Read;
using tarnwick_test::RunTarnwick;
using tarnwick_test::TErrorCapture;
using tarnwick_test::TRun;
using tarnwick_test::U8;
using tarnwick_test::Write;

namespace {

const std::string TerminationLogPath = FIXTURE_DIR "/installer/fixture_termination_log";

// A file name no other test's process maps: a bare name is a mask that
// matches such a file in every process, and the suite runs in parallel.
std::string OwnName(const std::string& stem, const std::string& extension) {
  return stem + "-" + std::to_string(::getpid()) + extension;
}

}  // namespace

// ---------------------------------------------------------------- -chklock

TEST(CheckLockFiles, AnswersWhichProcessesMapTheFiles) {
  TTempTree tree;
  const std::string heldName = OwnName("held", ".dat");
  const string held = tree / platform::FromUtf8(heldName), free = tree / u"free.dat",
               res = tree / u"res.txt", fifo = tree / u"fifo";
  Write(held, "held");
  Write(free, "free");
  ASSERT_EQ(::mkfifo(U8(fifo).c_str(), 0600), 0);
  TMapper holder("mmap", held);
  ASSERT_TRUE(holder.Ready());
  const std::string lockLine = "lock\r\n fixture_mapper\r\n\r\n";
  const struct {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{"-in=" + U8(held)}, lockLine},
      {{"-in=" + heldName}, lockLine},  // a name without a directory is a mask
      {{"-in=  " + heldName.substr(0, heldName.size() - 3) + "*  "}, lockLine},
      {{"-in=" + U8(free) + "," + U8(held) + "," + U8(tree / u"missing")}, lockLine},
      {{"-in=" + U8(held), "-extout"}, "lock\r\n " + platform_test::MapperPath + "\r\n\r\n"},
      {{"-in=" + U8(held), "-out= CONSOLE "}, lockLine},
      {{"-in=" + U8(held), "-out=No"}, "lock\r\n"},
      {{"-in=" + U8(held), "-out=\tConsole"}, lockLine},
      {{"-in=" + U8(held), "-out=" + U8(tree / u"no-dir/res.txt")}, "lock\r\n"},  // detail lost
      {{"-in=" + U8(held), "-out=" + U8(tree.Path())}, "lock\r\n"},               // a directory
      {{"-in=" + U8(held), "-out=" + U8(fifo)}, "lock\r\n"},  // no reader: lost, not waited for
      {{"-in=" + platform_test::MapperPath}, "nolock\r\n"},  // its own image does not count
      {{"-in=fixture_mapper"}, "nolock\r\n"},               // by its name neither
      {{"-in=" + U8(free)}, "nolock\r\n"},
      {{"-in="}, "nolock\r\n"},
      {{}, "nolock\r\n"},
      {{"-in=[a"}, "error\r\nEMaskError: Invalid mask '[a'\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-chklock"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    SCOPED_TRACE(c.Args.empty() ? "" : c.Args[0]);
    const TRun run = RunTarnwick(args);
    EXPECT_EQ(run.Out, c.Out);
    EXPECT_EQ(run.ExitCode, 0);
  }

  // The detail in a file, with its byte-order mark; "nolock" leaves the file
  // as it was, and so does "-out=no".
  EXPECT_EQ(RunTarnwick({"-chklock", "-in=" + U8(held), "-out=" + U8(res)}).Out, "lock\r\n");
  EXPECT_EQ(Read(res), "\xEF\xBB\xBF fixture_mapper\r\n");
  Write(res, "old");
  EXPECT_EQ(RunTarnwick({"-chklock", "-in=" + U8(free), "-out=" + U8(res)}).Out, "nolock\r\n");
  EXPECT_EQ(RunTarnwick({"-chklock", "-in=" + U8(held), "-out=no"}).Out, "lock\r\n");
  EXPECT_EQ(Read(res), "old");
  EXPECT_EQ(RunTarnwick({"-chklock", "-in=[", "-out=" + U8(res)}).Out, "error\r\n");
  EXPECT_EQ(Read(res), "\xEF\xBB\xBF" "EMaskError: Invalid mask '['");
  EXPECT_TRUE(holder.Running());
}

TEST(CheckLockFiles, ReadsTheNamesFromListFiles) {
  TTempTree tree;
  const std::string heldName = OwnName("held", ".dat");
  const string held = tree / platform::FromUtf8(heldName), list = tree / u"list.txt";
  Write(held, "held");
  std::string utf16 = "\xFF\xFE";  // the bare name in UTF-16 LE
  for (char c : heldName) utf16 += std::string{c, '\0'};
  Write(list, utf16);
  TMapper holder("mmap", held);
  ASSERT_TRUE(holder.Ready());
  EXPECT_EQ(RunTarnwick({"-chklock", "-in=x.dat,@" + U8(list)}).Out, "lock\r\n fixture_mapper\r\n\r\n");
  EXPECT_EQ(RunTarnwick({"-chklock", "-in=@" + U8(tree / u"missing.txt")}).Out, "nolock\r\n");
}

// "-extin" looks a relative list file up in the program's directory and
// extends its lines by it; without it the name is the caller's.  Run from
// another directory, which holds a decoy list of the same name.
TEST(CheckLockFiles, ExtendsAListFileNameByTheProgramDirectory) {
  TTempTree tree;
  const string bin = tree / u"bin", caller = tree / u"caller";
  ASSERT_TRUE(platform::MakeDirectories(bin) && platform::MakeDirectories(caller));
  ASSERT_TRUE(platform::CopyFile(platform::FromUtf8(TARNWICK_PATH), bin + u"/tarnwick"));
  const std::string heldName = OwnName("held", ".dat");
  Write(bin + u"/list.txt", heldName);
  Write(caller + u"/list.txt", OwnName("decoy", ".dat"));
  for (const string& dir : {bin, caller}) Write(dir + u"/" + platform::FromUtf8(heldName), "held");
  TMapper holder("mmap", bin + u"/" + platform::FromUtf8(heldName));  // the caller's file is not held
  ASSERT_TRUE(holder.Ready());
  tarnwick_test::TStartup startup;
  startup.Program = U8(bin) + "/tarnwick";
  const platform_test::TScopedDirectory here(caller);
  ASSERT_TRUE(here.Changed());
  const struct {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{"-chklock", "-in=@list.txt", "-extin"}, "lock\r\n fixture_mapper\r\n\r\n"},
      {{"-chklock", "-in=@list.txt"}, "nolock\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tarnwick_test::Joined(c.Args));
    EXPECT_EQ(RunTarnwick(c.Args, {}, tarnwick_test::TStdout::Pipe, startup).Out, c.Out);
  }
}

// Where /proc is not the process file system no process can be searched:
// an error, never "nothing holds the file".
TEST(CheckLockFiles, AnswersErrorWhereTheProcessesCannotBeListed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's run-time cannot start the program without /proc";
#endif
  TTempTree tree;
  const string held = tree / platform::FromUtf8(OwnName("held", ".dat"));
  Write(held, "held");
  TMapper holder("mmap", held);
  ASSERT_TRUE(holder.Ready());
  for (const std::string operation : {"-chklock", "-unlock"}) {
    SCOPED_TRACE(operation);
    std::string out, why;
    if (!platform_test::RunWithProcHidden([&] { return RunTarnwick({operation, "-in=" + U8(held)}).Out; }, out,
                                          why))
      GTEST_SKIP() << why;
    EXPECT_THAT(out, testing::StartsWith("error\r\nEProcessSearchError: Could not list the running processes: "));
    EXPECT_THAT(out, testing::EndsWith(")\r\n"));
  }
  EXPECT_TRUE(holder.Running());
}

// ----------------------------------------------------------------- -unlock

TEST(UnLockFiles, TerminatesTheHoldersAndAnswersTheSecondSearch) {
  TTempTree tree;
  const string held = tree / u"held.dat";
  Write(held, "held");
  TMapper first("mmap", held), second("mmap", held), bystander;
  ASSERT_TRUE(first.Ready() && second.Ready() && bystander.Ready());

  EXPECT_EQ(RunTarnwick({"-unlock", "-in="}).Out, "nolock\r\n");  // terminates nothing
  EXPECT_EQ(RunTarnwick({"-unlock", "-in=" + U8(held), "-out=no"}).Out, "nolock\r\n");
  for (TMapper* mapper : {&first, &second}) {
    const int status = mapper->Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  EXPECT_TRUE(bystander.Running());
  EXPECT_EQ(RunTarnwick({"-unlock", "-in=" + U8(held)}).Out, "nolock\r\n");
  EXPECT_EQ(RunTarnwick({"-unlock", "-in=]["}).Out, "error\r\nEMaskError: Invalid mask ']['\r\n");
}

// A name whose text passes through a directory that a link leads to: its
// ".." goes up from where the link leads, as the kernel takes it, not from
// the link.  Only the file the kernel reaches counts.
//   real/sub/                  where lx/link leads
//   real/target.so, real/mapped.so, real/gone.so (removed while mapped)
//   lx/target.so, lx/only-here.so   what the text seems to name
TEST(UnLockFiles, TakesADotDotAfterALinkAsTheKernelDoes) {
  TTempTree tree;
  ASSERT_TRUE(platform::MakeDirectories(tree / u"real/sub") && platform::MakeDirectories(tree / u"lx"));
  ASSERT_EQ(::symlink("../real/sub", U8(tree / u"lx/link").c_str()), 0);
  for (const auto* name : {u"real/target.so", u"real/mapped.so", u"real/gone.so", u"lx/target.so", u"lx/only-here.so"})
    Write(tree / name, "data");
  TMapper lexicalTarget("mmap", tree / u"lx/target.so"), lexicalOnly("mmap", tree / u"lx/only-here.so"),
      mapped("mmap", tree / u"real/mapped.so"), gone("mmap", tree / u"real/gone.so");
  ASSERT_TRUE(lexicalTarget.Ready() && lexicalOnly.Ready() && mapped.Ready() && gone.Ready());
  ASSERT_TRUE(platform::DeleteFile(tree / u"real/gone.so"));
  const string through = tree / u"lx/link/../";
  const struct {
    string Name;
    bool Locked;
  } cases[] = {
      {through + u"target.so", false},     // real/target.so: nobody maps it
      {through + u"only-here.so", false},  // no such file in real/
      {through + u"mapped.so", true},
      {through + u"gone.so", true},        // removed: found by its path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.Name));
    EXPECT_EQ(RunTarnwick({"-chklock", "-in=" + U8(c.Name)}).Out,
              c.Locked ? "lock\r\n fixture_mapper\r\n\r\n" : "nolock\r\n");
  }
  EXPECT_EQ(RunTarnwick({"-unlock", "-in=" + U8(through + u"target.so") + "," + U8(through + u"only-here.so")}).Out,
            "nolock\r\n");
  EXPECT_TRUE(lexicalTarget.Running());
  EXPECT_TRUE(lexicalOnly.Running());
}

// A process in a mount namespace of its own, with a tmpfs over the test's
// directory: /proc shows its files under the same paths as the host's.
//   dir/lib.so   the host's file, which nobody maps; the other namespace
//                maps its own file of that name
//   dir/old.so   mapped in both namespaces, then removed in both
TEST(UnLockFiles, LeavesProcessesOfAnotherMountNamespaceAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a mount namespace with a tmpfs needs root";
  TTempTree tree;
  const string dir = tree / u"dir", lib = dir + u"/lib.so", old = dir + u"/old.so";
  ASSERT_TRUE(platform::MakeDirectories(dir));
  Write(lib, "host");
  Write(old, "host");
  const auto inOwnNamespace = [&](const string& file) {
    const std::string script = "mount -t tmpfs tmpfs '" + U8(dir) + "' && printf other > '" + U8(file) +
                               "' && exec '" + platform_test::MapperPath + "' mmap '" + U8(file) + "'";
    return std::make_unique<platform_test::TChild>(
        std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script});
  };
  auto otherLib = inOwnNamespace(lib), otherOld = inOwnNamespace(old);
  if (otherLib->ReadLine() != "ready" || otherOld->ReadLine() != "ready")
    GTEST_SKIP() << "cannot make a mount namespace with a tmpfs here (unshare, mount)";
  TMapper hostOld("mmap", old);
  ASSERT_TRUE(hostOld.Ready());
  ASSERT_TRUE(platform::DeleteFile(old));
  ASSERT_EQ(::unlink(("/proc/" + std::to_string(otherOld->Id()) + "/root" + U8(old)).c_str()), 0);

  EXPECT_EQ(RunTarnwick({"-unlock", "-in=" + U8(lib)}).Out, "nolock\r\n");
  EXPECT_EQ(RunTarnwick({"-chklock", "-in=" + U8(old)}).Out, "lock\r\n fixture_mapper\r\n\r\n");
  EXPECT_EQ(RunTarnwick({"-unlock", "-in=" + U8(old)}).Out, "nolock\r\n");
  EXPECT_FALSE(hostOld.Running());
  EXPECT_TRUE(otherLib->Running());
  EXPECT_TRUE(otherOld->Running());
}

// Terminations name the process by the start time the search read, so that
// a process that took the id meanwhile is never the one ended.
TEST(UnLockFiles, EndsEachProcessFoundByItsStartTime) {
  TTempTree tree;
  const string held = tree / u"held.dat";
  Write(held, "held");
  TMapper holder("mmap", held);
  ASSERT_TRUE(holder.Ready());
  const std::uint64_t started = platform::ProcessStartTime(holder.Id());
  ASSERT_NE(started, 0u);
  TErrorCapture errors;
  const TRun run = RunTarnwick({"-unlock", "-in=" + U8(held)}, {}, tarnwick_test::TStdout::Pipe,
                               errors.Startup(TerminationLogPath));
  EXPECT_EQ(run.Out, "nolock\r\n");
  EXPECT_EQ(errors.Text(), "terminate " + std::to_string(holder.Id()) + " " + std::to_string(started) + "\n");
  EXPECT_TRUE(platform_test::KilledBy(holder.Wait(), SIGKILL));
}

// A holder that Tarnwick may read but not signal (another user's process,
// read with the right to inspect processes, without the right to kill): the
// second search still lists it, and nothing is waited for.
TEST(UnLockFiles, ReportsAHolderItMayNotEndWithoutWaitingForIt) {
  std::string why;
  if (!platform_test::CanRunAsOtherUsers(why)) GTEST_SKIP() << why;
  TTempTree tree;
  const string held = tree / u"held.dat";
  Write(held, "held");
  TMapper holder("mmap", held);  // root's
  ASSERT_TRUE(holder.Ready());
  std::vector<std::string> reader = platform_test::AsUser(
      tarnwick_test::NobodyId, {"--inh-caps=+sys_ptrace", "--ambient-caps=+sys_ptrace"});
  tarnwick_test::TStartup startup;
  startup.Program = reader.front();
  reader.erase(reader.begin());
  const auto asReader = [&](const std::vector<std::string>& args) {
    return RunTarnwick(platform_test::Joined(platform_test::Joined(reader, {TARNWICK_PATH}), args), {},
                       tarnwick_test::TStdout::Pipe, startup);
  };
  const TRun probe = asReader({"-chklock", "-in=" + U8(tree / u"missing")});
  if (probe.Out != "nolock\r\n")
    GTEST_SKIP() << "user nobody with the right to inspect processes cannot run Tarnwick from here";
  platform_test::TChild canStat(platform_test::Joined(platform_test::AsUser(tarnwick_test::NobodyId),
                                                      {"/usr/bin/test", "-e", U8(held)}));
  if (canStat.Wait() != 0) GTEST_SKIP() << "user nobody cannot reach the test's directory";

  const auto start = std::chrono::steady_clock::now();
  const TRun run = asReader({"-unlock", "-in=" + U8(held)});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.Out, "lock\r\n fixture_mapper\r\n\r\n");
  EXPECT_TRUE(holder.Running());
  // A loose bound: waiting for it would take the whole 5 s.
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

// ------------------------------------------------------------------- -test

TEST(OwnTest, ShowsItsDirectoryAndLeavesNothingBehind) {
  TTempTree tree;
  const string temp = tree / u"new/tmp";  // its parents are made
  const TRun run = RunTarnwick({"-test"}, {"TMPDIR=" + U8(temp)});
  EXPECT_EQ(run.ExitCode, 0);
  const std::size_t first = run.Out.find("] Begin own test.\r\nsTempDir = " + U8(temp) + "/ChkDel\r\n[");
  EXPECT_NE(first, std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("] End own test.\r\n"), std::string::npos) << run.Out;
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 3);
  std::vector<string> left;
  EXPECT_TRUE(platform::ListDirectory(temp, left));
  EXPECT_TRUE(left.empty());
}
