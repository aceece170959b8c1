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
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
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
using tarnwick_test::TRun;
using tarnwick_test::U8;
using tarnwick_test::Write;

namespace {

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
