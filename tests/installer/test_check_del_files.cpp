// -chkdel, run as the built program against real files, and as the fixture
// that is the same program with calls of the file layer made to fail, or
// with the program stopped or killed right before one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "file_ops_support.h"
#include "platform/fault_seam.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tarnwick_run.h"
#include "tests/platform/child_process.h"
#include "tests/platform/scratch_mount.h"
#include "tests/platform/sparse_file.h"
#include "tests/platform/temp_tree.h"
#include "unprivileged.h"

using platform::FromUtf8;
using platform::IntToStr;
using platform_test::TTempTree;
using tarnwick_test::Read;
using tarnwick_test::RunTarnwick;
using tarnwick_test::TErrorCapture;
using tarnwick_test::TRun;
using tarnwick_test::U8;
using tarnwick_test::Write;

namespace {

const std::string FaultPlanPath = FIXTURE_DIR "/installer/fixture_fault_plan";

struct stat Lstat(const string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(U8(path).c_str(), &st), 0) << U8(path);
  return st;
}

bool Exists(const string& path) {
  struct stat st;
  return ::lstat(U8(path).c_str(), &st) == 0;
}

std::string Joined(const std::vector<string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ",") + U8(name);
  return text;
}

// Names of files f0, f1, ... in a folder, each holding its own name.
std::vector<string> MakeFiles(const string& dir, int count) {
  EXPECT_TRUE(platform::MakeDirectories(dir)) << U8(dir);
  std::vector<string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(dir + u"/f" + IntToStr(i));
    Write(names.back(), U8(names.back()));
  }
  return names;
}

void ExpectAllBack(const std::vector<string>& names) {
  for (const auto& name : names) EXPECT_EQ(Read(name), U8(name));
}

// Where the backups go: on the files' own file system (each file is moved
// into the backup directory), on another one (into a folder of the run's
// own beside the file), or, with every move refused as one across file
// systems, into a copy.
struct TBackupPlace {
  const char* Name;
  bool OtherFileSystem;
  const char* Plan;  // for the fixture; empty: Tarnwick itself
};
constexpr TBackupPlace BackupPlaces[] = {
    {"moved into the backup directory", false, ""},
    {"moved into a folder beside the file", true, ""},
    {"copied", false, "rename:*:18"},
};
constexpr TBackupPlace MovedPlaces[] = {BackupPlaces[0], BackupPlaces[1]};

// The temporary directory of a run for a place, removed at the end.
class TTempDir {
 public:
  TTempDir(const TBackupPlace& place, const TTempTree& tree) {
    if (!place.OtherFileSystem) {
      FPath = tree / u"tmp";
      return;
    }
    FPath = u"/dev/shm/tarnwick-test-" + IntToStr(::getpid());
    FMade = platform::MakeDirectories(FPath);
    struct stat shm, files;
    if (!FMade || ::stat(U8(FPath).c_str(), &shm) != 0 || ::stat(U8(tree.Path()).c_str(), &files) != 0 ||
        shm.st_dev == files.st_dev)
      FWhy = "no second file system at /dev/shm";
  }
  ~TTempDir() {
    if (FMade) platform_test::RemoveTree(FPath);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const string& Path() const { return FPath; }
  // Empty when it is ready.
  const std::string& Why() const { return FWhy; }

 private:
  string FPath;
  bool FMade = false;
  std::string FWhy;
};

// Runs the body once for each place, in a tree of its own, with the
// temporary directory for the place; a place that cannot be had here is
// passed over with the reason.
void ForEachPlace(std::span<const TBackupPlace> places,
                  const std::function<void(const TBackupPlace&, const TTempTree&, const string&)>& body) {
  for (const TBackupPlace& place : places) {
    SCOPED_TRACE(place.Name);
    TTempTree tree;
    TTempDir temp(place, tree);
    if (temp.Why().empty())
      body(place, tree, temp.Path());
    else
      std::cout << "passed over \"" << place.Name << "\": " << temp.Why() << "\n";
  }
}

// Runs -chkdel with the arguments and this temporary directory: as Tarnwick
// itself, or, with a plan (platform::FaultPointNames; see the fixture), as
// the fixture that follows it.
TRun CheckDel(const std::vector<std::string>& args, const string& temp, const std::string& plan = "",
              const TErrorCapture* errors = nullptr, const tarnwick_test::TOnStop& onStop = {}) {
  std::vector<std::string> all{"-chkdel"};
  all.insert(all.end(), args.begin(), args.end());
  tarnwick_test::TStartup startup;
  if (!plan.empty()) startup.Program = FaultPlanPath;
  if (errors != nullptr) startup.ErrorPath = U8(errors->Path);
  return RunTarnwick(all, {"TMPDIR=" + U8(temp), "FAULT_PLAN=" + plan}, tarnwick_test::TStdout::Pipe, startup,
                     onStop);
}

std::string Joined(const std::string& a, const char* b) {
  return a.empty() ? std::string(b) : *b == '\0' ? a : a + ";" + b;
}

// The backups a run reported kept, by the file they stand for: on standard
// error ("The backup of '<file>' is kept as '<path>': ...") and in an error
// text ("Cannot restore '<file>': ...; its backup is kept as '<path>'").
std::map<std::string, std::string> KeptBackups(const std::string& text) {
  std::map<std::string, std::string> kept;
  const auto between = [&](std::size_t from, const std::string& open, const std::string& close, std::size_t& end) {
    const std::size_t start = text.find(open, from);
    if (start == std::string::npos) return std::string::npos;
    end = text.find(close, start + open.size());
    return end == std::string::npos ? end : start + open.size();
  };
  for (const auto& [fileOpen, pathOpen] :
       {std::pair<std::string, std::string>{"The backup of '", "' is kept as '"},
        std::pair<std::string, std::string>{"Cannot restore '", "its backup is kept as '"}}) {
    std::size_t end = 0;
    for (std::size_t at = 0, file; (file = between(at, fileOpen, "'", end)) != std::string::npos;) {
      const std::string name = text.substr(file, end - file);
      std::size_t pathEnd = 0;
      const std::size_t path = between(end, pathOpen, "'", pathEnd);
      if (path == std::string::npos) break;
      kept[name] = text.substr(path, pathEnd - path);
      at = pathEnd;
    }
  }
  return kept;
}

// The lines of a backup record: the backup's path and the file's, with a
// backslash, tab or line break inside a name written as "\" and three
// octal digits.
std::vector<std::pair<std::string, std::string>> RecordOf(const string& directory) {
  const auto unescaped = [](const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 3 < text.size() + 1) {
        plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        plain += text[i];
      }
    }
    return plain;
  };
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string text = Read(directory + u"/ChkDelNames.txt");
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) lines.emplace_back(unescaped(line.substr(0, tab)), unescaped(line.substr(tab + 1)));
  }
  return lines;
}

// Every regular file and link below the folder.
std::vector<std::string> FilesBelow(const string& dir) {
  std::vector<std::string> found;
  std::vector<string> names;
  if (!platform::ListDirectory(dir, names)) return found;
  for (const auto& name : names) {
    const string path = dir + u"/" + name;
    if (S_ISDIR(Lstat(path).st_mode)) {
      for (auto& below : FilesBelow(path)) found.push_back(below);
    } else {
      found.push_back(U8(path));
    }
  }
  return found;
}

// What no run may do, whatever failed in it: lose a file, or leave anything
// in the files' folder but the files and the backups it reported kept.
void ExpectNothingLost(const TRun& run, const std::string& errors, const std::vector<string>& names,
                       const string& dir) {
  EXPECT_EQ(run.Signal, 0);
  EXPECT_TRUE(run.Out == "nolock\r\n" || run.Out == "lock\r\n" || run.Out.rfind("error\r\n", 0) == 0) << run.Out;
  const auto kept = KeptBackups(run.Out + errors);
  for (const auto& name : names) {
    const auto backup = kept.find(U8(name));
    if (Read(name) != U8(name)) {
      ASSERT_NE(backup, kept.end()) << U8(name) << " is lost; the run said:\n" << run.Out << errors;
      EXPECT_EQ(Read(FromUtf8(backup->second)), U8(name)) << backup->second;
    }
  }
  for (const auto& file : FilesBelow(dir)) {
    const bool listed = std::find(names.begin(), names.end(), FromUtf8(file)) != names.end();
    const bool reported = std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second == file; });
    EXPECT_TRUE(listed || reported) << file << " was left behind";
  }
  if (run.Out == "nolock\r\n") {
    EXPECT_TRUE(kept.empty()) << errors;
  }
}

// Runs the program as `perl -e 'alarm N; exec @ARGV'` would: with an alarm
// set before exec, which the program inherits.  When the program stops
// itself, it is continued only once the alarm is surely due.
TRun RunWithAlarm(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, unsigned seconds) {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = tarnwick_test::ChildEnvironment(env);
  std::vector<char*> argv, envp;
  for (auto& a : argStrings) argv.push_back(a.data());
  for (auto& e : envStrings) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  TRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own: a stopped process whose group is orphaned by
    // whatever runs the test would get SIGHUP from the kernel.
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::alarm(seconds);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  int status = 0;
  bool stopped = false;
  while (pid > 0 && ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
    stopped = true;
    const timespec due{static_cast<time_t>(seconds), 300000000};
    ::nanosleep(&due, nullptr);
    ::kill(pid, SIGCONT);
  }
  EXPECT_TRUE(stopped) << "the alarm came before the check began";
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.Out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  return run;
}

// The steps the installer page gives for putting back the files of a
// killed run, run as it gives them on the run's backup directory.
void PutBackAsThePageSays(const string& backupDirectory) {
  std::ifstream page(SELVANE_SOURCE_DIR "/docs/tarnwick.md");
  std::string script;
  bool inSection = false, inSteps = false;
  for (std::string line; std::getline(page, line);) {
    if (inSteps && line == "```") break;
    if (inSteps) script += line + "\n";
    else if (line.rfind("#", 0) == 0) inSection = line == "### Putting back the files of a killed run";
    else if (inSection && line == "```sh") inSteps = true;
  }
  const std::string example = "cd /tmp/ChkDel ";
  const std::size_t at = script.find(example);
  ASSERT_NE(at, std::string::npos) << "the page's steps were not found";
  script.replace(at, example.size(), "cd '" + U8(backupDirectory) + "' ");
  platform_test::TChild shell({"/bin/bash", "-c", script});
  ASSERT_TRUE(shell.Started());
  EXPECT_EQ(shell.Wait(), 0);
}

}  // namespace

// ------------------------------------------------ what comes back, and how

TEST(CheckDelFiles, PutsBackContentsModeTimesAttributesAndLinks) {
  ForEachPlace(BackupPlaces, [](const TBackupPlace& place, const TTempTree& tree, const string& temp) {
    const string plain = tree / u"plain.txt", empty = tree / u"empty.txt", link = tree / u"link",
                 attributed = tree / u"attributed.txt";
    Write(plain, "plain contents\n");
    Write(empty, "");
    Write(attributed, std::string(200000, 'x'));
    ::chmod(U8(plain).c_str(), 0640);
    ::chmod(U8(attributed).c_str(), 0604);
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ::utimensat(AT_FDCWD, U8(plain).c_str(), times, 0);
    ASSERT_EQ(::symlink("plain.txt", U8(link).c_str()), 0);
    const bool hasXattr = ::setxattr(U8(attributed).c_str(), "user.tarnwick", "kept", 4, 0) == 0;
    const std::vector<string> names{plain, empty, link, attributed};
    std::vector<struct stat> before;
    std::vector<std::string> contents;
    for (const auto& name : names) before.push_back(Lstat(name)), contents.push_back(Read(name));

    EXPECT_EQ(CheckDel({"-in=" + Joined(names)}, temp, place.Plan).Out, "nolock\r\n");
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(U8(names[i]));
      const struct stat after = Lstat(names[i]);
      EXPECT_EQ(after.st_mode, before[i].st_mode);
      EXPECT_EQ(after.st_uid, before[i].st_uid);
      EXPECT_EQ(after.st_size, before[i].st_size);
      EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
      EXPECT_EQ(Read(names[i]), contents[i]);
    }
    char target[64] = {};
    EXPECT_EQ(::readlink(U8(link).c_str(), target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "plain.txt");
    if (hasXattr) {
      char value[16] = {};
      EXPECT_EQ(::getxattr(U8(attributed).c_str(), "user.tarnwick", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
    EXPECT_FALSE(Exists(temp + u"/ChkDel"));  // nothing left behind
    std::vector<string> left;
    ASSERT_TRUE(platform::ListDirectory(tree.Path(), left));
    EXPECT_EQ(left.size(), names.size() + (place.OtherFileSystem ? 0 : 1));  // and the temporary directory
  });
}

TEST(CheckDelFiles, PutsBackAnotherUsersSetUserIdFileWithItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  ForEachPlace(BackupPlaces, [](const TBackupPlace& place, const TTempTree& tree, const string& temp) {
    const string file = tree / u"setuid-program";
    Write(file, "#!/bin/sh\n");
    ASSERT_EQ(::chown(U8(file).c_str(), tarnwick_test::NobodyId, tarnwick_test::NobodyId), 0);
    ASSERT_EQ(::chmod(U8(file).c_str(), 04755), 0);
    const struct stat before = Lstat(file);
    EXPECT_EQ(CheckDel({"-in=" + U8(file)}, temp, place.Plan).Out, "nolock\r\n");
    const struct stat after = Lstat(file);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 04755u);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  });
}

// The file itself comes back wherever it can be moved: a process that has
// it open goes on writing into it, and its other names still reach it.
TEST(CheckDelFiles, PutsBackTheVeryFileThatItsUsersHold) {
  ForEachPlace(MovedPlaces, [](const TBackupPlace&, const TTempTree& tree, const string& temp) {
    const string log = tree / u"files/log", other = tree / u"files/other-name";
    ASSERT_TRUE(platform::MakeDirectories(tree / u"files"));
    Write(log, "line 1\n");
    ASSERT_EQ(::link(U8(log).c_str(), U8(other).c_str()), 0);
    const int writer = ::open(U8(log).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const struct stat before = Lstat(log);
    EXPECT_EQ(CheckDel({"-in=" + U8(log)}, temp).Out, "nolock\r\n");
    EXPECT_EQ(::write(writer, "line 2\n", 7), 7);
    ::close(writer);
    EXPECT_EQ(Read(log), "line 1\nline 2\n");
    EXPECT_EQ(Lstat(log).st_ino, before.st_ino);
    EXPECT_EQ(Lstat(log).st_nlink, 2u);
    EXPECT_EQ(Read(other), "line 1\nline 2\n");
    std::vector<string> left;
    ASSERT_TRUE(platform::ListDirectory(tree / u"files", left));
    EXPECT_EQ(left.size(), 2u);  // nothing of the run's own beside them
  });
}

// A 64 MiB file with two short pieces of data fits a 16 MiB file system.
TEST(CheckDelFiles, ASparseFileStaysSparseOnASmallFileSystem) {
  const platform_test::TScratchMount small("16m");
  if (!small.Why().empty()) GTEST_SKIP() << small.Why();
  TTempTree tree;  // the temporary directory lies on another file system
  const string file = small / u"sparse.dat";
  for (const TBackupPlace& place : {BackupPlaces[1], BackupPlaces[2]}) {
    SCOPED_TRACE(place.Name);
    platform_test::MakeSparseFile(file, 64 << 20, 60 << 20);
    EXPECT_EQ(CheckDel({"-in=" + U8(file)}, tree / u"tmp", place.Plan).Out, "nolock\r\n");
    platform_test::ExpectSparseFile(file, 64 << 20, 60 << 20);
    std::vector<string> left;
    ASSERT_TRUE(platform::ListDirectory(small.Path(), left));
    EXPECT_EQ(left, std::vector<string>{u"sparse.dat"});
  }
}

// A file system without a free inode: no folder can be made beside the
// first file, which is copied away and frees its inode; the second file's
// folder beside it takes that inode, and the first file must still find
// room to come back.
TEST(CheckDelFiles, OnAFullFileSystemEveryFileFindsTheRoomItLeft) {
  const platform_test::TScratchMount full("1m", "nr_inodes=16");
  if (!full.Why().empty()) GTEST_SKIP() << full.Why();
  TTempTree tree;  // the temporary directory lies on another file system
  const std::vector<string> names{full / u"first", full / u"second"};
  for (const auto& name : names) Write(name, U8(name));
  std::vector<string> fillers;
  for (int i = 0;; ++i) {
    const string filler = full / (u"filler" + IntToStr(i));
    const int fd = ::open(U8(filler).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) break;
    ::close(fd);
    fillers.push_back(filler);
  }
  TErrorCapture errors;
  EXPECT_EQ(CheckDel({"-in=" + Joined(names)}, tree / u"tmp", "", &errors).Out, "nolock\r\n");
  EXPECT_EQ(errors.Text(), "");
  ExpectAllBack(names);
  std::vector<string> left;
  ASSERT_TRUE(platform::ListDirectory(full.Path(), left));
  EXPECT_EQ(left.size(), names.size() + fillers.size());
  EXPECT_FALSE(Exists(tree / u"tmp/ChkDel"));
}

// As a user who owns the file: attributes before the mode, or the mode
// keeps even the owner from setting them.  One that cannot be set is an
// error, never "nolock".
TEST(CheckDelFiles, PutsBackTheExtendedAttributesOfAReadOnlyFile) {
  RUN_UNPRIVILEGED();
  TTempTree tree;
  const string file = tree / u"read-only", temp = tree / u"tmp";
  Write(file, "read-only");
  if (::setxattr(U8(file).c_str(), "user.origin", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on this file system";
  ASSERT_EQ(::chmod(U8(file).c_str(), 0444), 0);
  const std::string backup = U8(temp) + "/ChkDel/ChkDelFile0.tmp";
  const struct {
    const char* Plan;
    std::string Out;
    std::string Kept;  // where the attribute stays
  } cases[] = {
      {"rename:*:18", "nolock\r\n", U8(file)},
      // The owner is the first attribute set, the extended attribute the second.
      {"rename:*:18;attribute@restore:2:1",
       "error\r\nEInOutError: Cannot restore '" + U8(file) +
           "': its extended attribute 'user.origin' could not be set: Operation not permitted; its backup is "
           "kept as '" + backup + "'\r\n",
       backup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Plan);
    EXPECT_EQ(CheckDel({"-in=" + U8(file)}, temp, c.Plan).Out, c.Out);
    EXPECT_EQ(Read(file), "read-only");
    EXPECT_EQ(Lstat(file).st_mode & 07777, 0444u);
    char value[16] = {};
    EXPECT_EQ(::getxattr(c.Kept.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    platform_test::RemoveTree(temp);
  }
}

// ------------------------------------------------------- files that stay

TEST(CheckDelFiles, StopsAtAFileThatCannotBeDeletedAndPutsBackTheEarlierOnes) {
  RUN_UNPRIVILEGED();
  TTempTree tree;
  const string writable = tree / u"writable", closed = tree / u"closed";
  ASSERT_TRUE(platform::MakeDirectories(writable) && platform::MakeDirectories(closed));
  const string first = writable + u"/first", stuck = closed + u"/stuck", after = writable + u"/after",
               readOnly = writable + u"/read-only", unreadable = writable + u"/unreadable";
  for (const auto& name : {first, stuck, after, readOnly, unreadable}) Write(name, U8(name));
  ::chmod(U8(readOnly).c_str(), 0444);
  ::chmod(U8(unreadable).c_str(), 0);
  ASSERT_EQ(::chmod(U8(closed).c_str(), 0555), 0);
  const struct {
    std::vector<string> Names;
    std::string Out;
  } cases[] = {
      // The directory cannot be written: the file stays, the earlier one comes back.
      {{first, stuck, after}, "lock\r\n"},
      // A file's own mode does not stop its deletion here.
      {{first, readOnly}, "nolock\r\n"},
      // A file that cannot be read cannot be backed up, so it is not deleted.
      {{first, unreadable, after}, "lock\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.Names));
    TErrorCapture errors;
    const TRun run = CheckDel({"-in=" + Joined(c.Names)}, platform::TempDirectory(), "", &errors);
    EXPECT_EQ(run.Out, c.Out);
    EXPECT_EQ(errors.Text(), "");
    for (const auto& name : {first, stuck, after, readOnly}) EXPECT_EQ(Read(name), U8(name));
    EXPECT_TRUE(Exists(unreadable));
    EXPECT_FALSE(Exists(platform::TempDirectory() + u"/ChkDel"));
  }
  ::chmod(U8(closed).c_str(), 0755);
}

TEST(CheckDelFiles, AnImmutableFileAnswersLock) {
  TTempTree tree;
  const string first = tree / u"first", immutable = tree / u"immutable";
  Write(first, "first");
  Write(immutable, "immutable");
  const std::string chattr = "chattr +i '" + U8(immutable) + "' 2>/dev/null";
  if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "cannot make a file immutable here (needs root)";
  const TRun run = CheckDel({"-in=" + U8(first) + "," + U8(immutable)}, tree / u"tmp");
  (void)std::system(("chattr -i '" + U8(immutable) + "'").c_str());
  EXPECT_EQ(run.Out, "lock\r\n");
  EXPECT_EQ(Read(first), "first");
  EXPECT_EQ(Read(immutable), "immutable");
}

TEST(CheckDelFiles, CountsAFileListedAgainOnceAndDropsWhatIsNoFile) {
  TTempTree tree;
  const string file = tree / u"file", dir = tree / u"dir", fifo = tree / u"fifo";
  Write(file, "once");
  ASSERT_TRUE(platform::MakeDirectories(dir));
  ASSERT_EQ(::mkfifo(U8(fifo).c_str(), 0600), 0);
  const string temp = tree / u"tmp";
  const struct {
    string In;
  } cases[] = {
      {file + u"," + file + u"," + tree.Path() + u"/./file," + dir + u"/../file"},
      {dir + u"," + tree / u"missing" + u"," + fifo + u",/dev/null," + file},
      {u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.In));
    TErrorCapture errors;
    const TRun run = CheckDel({"-in=" + U8(c.In)}, temp, "", &errors);
    EXPECT_EQ(run.Out, "nolock\r\n");
    EXPECT_EQ(errors.Text(), "");
    EXPECT_EQ(Read(file), "once");
    EXPECT_TRUE(platform::DirectoryExists(dir));
    EXPECT_FALSE(Exists(temp + u"/ChkDel"));
  }
}

// The name is taken while the run stands still right before its first
// restore: the answer is "lock", whatever else went well.
TEST(CheckDelFiles, LeavesAFileThatTookTheNameAloneAndKeepsTheBackup) {
  ForEachPlace(BackupPlaces, [](const TBackupPlace& place, const TTempTree& tree, const string& temp) {
    const std::vector<string> names = MakeFiles(tree / u"files", 3);
    TErrorCapture errors;
    const TRun run = CheckDel({"-in=" + Joined(names)}, temp, Joined("restore:1:stop", place.Plan), &errors,
                              [&](pid_t) { Write(names[0], "newcomer"); });
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "lock\r\n");
    EXPECT_EQ(Read(names[0]), "newcomer");
    const auto kept = KeptBackups(errors.Text());
    ASSERT_EQ(kept.size(), 1u) << errors.Text();
    EXPECT_EQ(errors.Text(), "The backup of '" + U8(names[0]) + "' is kept as '" + kept.begin()->second +
                                 "': another file has taken its name\r\n");
    EXPECT_EQ(Read(FromUtf8(kept.begin()->second)), U8(names[0]));
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(Read(names[i]), U8(names[i]));
  });
}

// ----------------------------------------- whatever fails, no file is lost

TEST(CheckDelFiles, ReportsARestoreThatFailedAndKeepsItsBackup) {
  TTempTree tree;
  const string first = tree / u"first", second = tree / u"second", temp = tree / u"tmp",
               res = tree / u"res.txt";
  Write(first, "first");
  Write(second, "second");
  TErrorCapture errors;
  const TRun run = CheckDel({"-in=" + U8(first) + "," + U8(second), "-out=" + U8(res)}, temp, "restore:*:5", &errors);
  const string backups = temp + u"/ChkDel/";
  EXPECT_EQ(run.Out, "error\r\n");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Read(res), "\xEF\xBB\xBF" "EInOutError: Cannot restore '" + U8(first) +
                           "': Input/output error; its backup is kept as '" + U8(backups) +
                           "ChkDelFile0.tmp'");
  EXPECT_EQ(errors.Text(), "The backup of '" + U8(second) + "' is kept as '" + U8(backups) +
                               "ChkDelFile1.tmp': Input/output error\r\n");
  EXPECT_FALSE(Exists(first));
  EXPECT_EQ(Lstat(temp + u"/ChkDel").st_mode & 07777, 0700u);  // no one else's to read or plant in
  EXPECT_EQ(Read(backups + u"ChkDelFile0.tmp"), "first");
  EXPECT_EQ(Read(backups + u"ChkDelFile1.tmp"), "second");
}

// An allocation that fails right after a deletion, or after a restore, a
// restore that fails amid others (the last file deleted is the first put
// back), and an allocation that fails while a failed restore is reported.
TEST(CheckDelFiles, AFailureAmidTheDeletionsOrRestoresPutsBackEveryOtherFile) {
  const struct {
    const char* Plan;
    int Failed;  // the file whose restore fails, or -1
    std::string Out;
  } cases[] = {
      {"allocation@deletion:1:12", -1, "error\r\nEOutOfMemory: Out of memory\r\n"},
      {"allocation@restore:1:12", -1, "error\r\nEOutOfMemory: Out of memory\r\n"},
      {"restore:4:5", 1,
       "error\r\nEInOutError: Cannot restore '<f>': Input/output error; its backup is kept as '<b>'\r\n"},
      {"restore:1:5;allocation@restore:1:12", 4, "error\r\nEOutOfMemory: Out of memory\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Plan);
    TTempTree tree;
    const std::vector<string> names = MakeFiles(tree / u"files", 5);
    TErrorCapture errors;
    const TRun run = CheckDel({"-in=" + Joined(names)}, tree / u"tmp", c.Plan, &errors);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(errors.Text(), "");
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
      if (i != c.Failed) {
        EXPECT_EQ(Read(names[i]), U8(names[i]));
      }
    }
    if (c.Failed < 0) {
      EXPECT_EQ(run.Out, c.Out);
      EXPECT_FALSE(Exists(tree / u"tmp/ChkDel"));
      continue;
    }
    const string backup = tree / u"tmp/ChkDel/ChkDelFile" + IntToStr(c.Failed) + u".tmp";
    std::string out = c.Out;
    for (const auto& [mark, text] : {std::pair{"<f>", U8(names[c.Failed])}, std::pair{"<b>", U8(backup)}})
      if (const std::size_t at = out.find(mark); at != std::string::npos) out.replace(at, 3, text);
    EXPECT_EQ(run.Out, out);
    EXPECT_EQ(Read(backup), U8(names[c.Failed]));
  }
}

// Standard error as a pipe that its reader empties only at the end, as a
// careless installer does.  Read() starts the reader once `ready` holds (or
// 5 s went by) and gives back whether it did; Text() is what was read.
class TLateErrorReader {
 public:
  explicit TLateErrorReader(const TTempTree& tree) : FPath(tree / u"stderr") {
    EXPECT_EQ(::mkfifo(U8(FPath).c_str(), 0600), 0);
    // Open before the program opens it, which would wait for a reader.
    FReader = ::open(U8(FPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(FReader, 0);
  }
  ~TLateErrorReader() {
    if (FThread.joinable()) FThread.join();
    ::close(FReader);
  }
  // Full before the program writes a line to it.
  void Fill() const {
    const int filler = ::open(U8(FPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
  }
  tarnwick_test::TStartup Startup() const {
    tarnwick_test::TStartup startup;
    startup.Program = FaultPlanPath;
    startup.ErrorPath = U8(FPath);
    return startup;
  }
  // From the program's stop: no assertion may leave it early, or the
  // program would wait on the pipe for ever.
  void ReadOnce(std::function<bool()> ready) {
    FThread = std::thread([this, ready = std::move(ready)] {
      for (int waited = 0; waited < 5000 && !(FReady = ready()); waited += 10) ::usleep(10000);
      ::fcntl(FReader, F_SETFL, 0);
      char buffer[4096];
      for (ssize_t n; (n = ::read(FReader, buffer, sizeof buffer)) > 0;)
        FText.append(buffer, static_cast<std::size_t>(n));
    });
  }
  // After the run.
  bool WasReady() {
    if (FThread.joinable()) FThread.join();
    return FReady;
  }
  const std::string& Text() const { return FText; }

 private:
  string FPath;
  int FReader = -1;
  std::thread FThread;
  bool FReady = false;
  std::string FText;
};

// More backups are kept than the pipe holds: the reports wait until every
// other file is back.
TEST(CheckDelFiles, AReportThatCannotBeWrittenYetHoldsBackNoRestore) {
  TTempTree tree;
  const std::vector<string> names = MakeFiles(tree / u"files", 800);
  constexpr std::size_t Taken = 500;  // their reports fill the pipe
  std::string list;
  for (const auto& name : names) list += U8(name) + "\n";
  Write(tree / u"list", list);
  TLateErrorReader errors(tree);
  const TRun run = RunTarnwick(
      {"-chkdel", "-in=@" + U8(tree / u"list")}, {"TMPDIR=" + U8(tree / u"tmp"), "FAULT_PLAN=restore:1:stop"},
      tarnwick_test::TStdout::Pipe, errors.Startup(), [&](pid_t) {
        for (std::size_t i = 0; i < Taken; ++i) EXPECT_TRUE(platform::WriteWholeFile(names[i], "newcomer", 8));
        errors.ReadOnce([&] {
          for (std::size_t i = Taken; i < names.size(); ++i)
            if (Read(names[i]) != U8(names[i])) return false;
          return true;
        });
      });
  EXPECT_TRUE(errors.WasReady());
  EXPECT_EQ(run.Out, "lock\r\n");
  EXPECT_EQ(KeptBackups(errors.Text()).size(), Taken);
  for (std::size_t i = Taken; i < names.size(); ++i) EXPECT_EQ(Read(names[i]), U8(names[i]));
}

// Another program gives a file's name to a new file right after the file
// left it: the check stops there with "lock" and keeps the backup.  Its
// report, on a standard error that is full already, waits until the files
// before it are back.
TEST(CheckDelFiles, ANameTakenRightAfterItsFileLeftIsReportedOnceTheOthersAreBack) {
  TTempTree tree;
  const std::vector<string> names = MakeFiles(tree / u"files", 3);
  TLateErrorReader errors(tree);
  errors.Fill();
  const TRun run = RunTarnwick(
      {"-chkdel", "-in=" + Joined(names)}, {"TMPDIR=" + U8(tree / u"tmp"), "FAULT_PLAN=namecheck:2:stop"},
      tarnwick_test::TStdout::Pipe, errors.Startup(), [&](pid_t) {
        EXPECT_TRUE(platform::WriteWholeFile(names[1], "newcomer", 8));
        errors.ReadOnce([&] { return Read(names[0]) == U8(names[0]); });
      });
  EXPECT_TRUE(errors.WasReady());
  EXPECT_EQ(run.Out, "lock\r\n");
  EXPECT_EQ(Read(names[0]), U8(names[0]));
  EXPECT_EQ(Read(names[1]), "newcomer");
  EXPECT_EQ(Read(names[2]), U8(names[2]));
  const auto kept = KeptBackups(errors.Text());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->first, U8(names[1]));
  EXPECT_EQ(Read(FromUtf8(kept.begin()->second)), U8(names[1]));
  EXPECT_NE(errors.Text().find("': the file still exists after its deletion\r\n"), std::string::npos);
}

// Each folder holds a descriptor from its file's backup to its restore.
// When they run out, the check ends with an error, not "lock"; a copy
// still finds the descriptors it needs to come back, and nothing made for
// the check stays beside a file.
TEST(CheckDelFiles, RunningOutOfDescriptorsAnswersErrorAndPutsBackEveryFile) {
  ForEachPlace(BackupPlaces, [](const TBackupPlace& place, const TTempTree& tree, const string& temp) {
    std::vector<string> names, dirs;
    std::string list;
    for (int i = 0; i < 80; ++i) {
      dirs.push_back(tree / (u"d" + IntToStr(i)));
      ASSERT_TRUE(platform::MakeDirectories(dirs.back()));
      names.push_back(dirs.back() + u"/file");
      Write(names.back(), U8(names.back()));
      list += U8(names.back()) + "\n";
    }
    Write(tree / u"list", list);
    tarnwick_test::TStartup startup;
    startup.Program = "/bin/sh";
    const TRun run = RunTarnwick(
        {"-c", "ulimit -n 40 && exec \"$0\" \"$@\"", *place.Plan == '\0' ? TARNWICK_PATH : FaultPlanPath,
         "-chkdel", "-in=@" + U8(tree / u"list")},
        {"TMPDIR=" + U8(temp), "FAULT_PLAN=" + std::string(place.Plan)}, tarnwick_test::TStdout::Pipe, startup);
    EXPECT_EQ(run.Out.rfind("error\r\nEInOutError: Cannot back up '", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find(": Too many open files\r\n"), std::string::npos) << run.Out;
    ExpectAllBack(names);
    for (const auto& dir : dirs) {
      std::vector<string> left;
      ASSERT_TRUE(platform::ListDirectory(dir, left));
      EXPECT_EQ(left, std::vector<string>{u"file"}) << U8(dir);
    }
    EXPECT_FALSE(Exists(temp + u"/ChkDel"));
  });
}

// Each call of the file layer that the check makes is failed in turn (with
// EIO; an allocation, from the making of the backup directory on, with
// std::bad_alloc), one per run, until the runs have passed every call.
TEST(CheckDelFiles, NoFileIsLostWhicheverCallFails) {
  for (const TBackupPlace& place : BackupPlaces) {
    for (const auto& point : platform::FaultPointNames) {
      const bool allocation = point.Point == platform::TFaultPoint::Allocation;
      for (int nth = 1;; ++nth) {
        const std::string plan = Joined(std::string(point.Name) + (allocation ? "@mkdir:" : ":") +
                                            std::to_string(nth) + (allocation ? ":12" : ":5"),
                                        place.Plan);
        SCOPED_TRACE(std::string(place.Name) + ": " + plan);
        TTempTree tree;
        TTempDir tempDir(place, tree);
        if (!tempDir.Why().empty()) break;
        const string dir = tree / u"files";
        const std::vector<string> names = MakeFiles(dir, 3);
        TErrorCapture errors;
        const TRun run = CheckDel({"-in=" + Joined(names)}, tempDir.Path(), plan, &errors);
        if (run.ExitCode == 99) break;  // past the last call at this point
        ExpectNothingLost(run, errors.Text(), names, dir);
        if (::testing::Test::HasFailure()) return;
        ASSERT_LT(nth, 1000);
      }
    }
  }
}

// Every signal that can be held waits, from the first deletion to the last
// restore, and then ends the run as it asks; so does an alarm set before
// the program was started.
TEST(CheckDelFiles, ASignalEndsTheRunOnlyOnceEveryFileIsBack) {
  const struct {
    int Signal;
    bool FromAlarm;
  } cases[] = {
      {SIGHUP, false},  {SIGINT, false},  {SIGQUIT, false},   {SIGTERM, false},   {SIGUSR1, false},
      {SIGUSR2, false}, {SIGALRM, false}, {SIGVTALRM, false}, {SIGPROF, false},   {SIGIO, false},
      {SIGPWR, false},  {SIGXCPU, false}, {SIGSYS, false},    {SIGTRAP, false},   {SIGABRT, false},
      {SIGRTMIN, false}, {SIGRTMAX, false}, {SIGALRM, true},
  };
  // Signals that dump a core must not write one here.
  rlimit previous{};
  ::getrlimit(RLIMIT_CORE, &previous);
  const rlimit noCore{0, previous.rlim_max};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(::strsignal(c.Signal)) + (c.FromAlarm ? " from an alarm set before exec" : ""));
    TTempTree tree;
    const std::vector<string> names = MakeFiles(tree / u"files", 5);
    const string temp = tree / u"tmp";
    // Stopped before its third deletion; the signal comes meanwhile.
    const std::vector<std::string> args{"-in=" + Joined(names)};
    TRun run;
    if (c.FromAlarm) {
      run = RunWithAlarm(FaultPlanPath, {"-chkdel", args[0]},
                                        {"TMPDIR=" + U8(temp), "FAULT_PLAN=deletion:3:stop"}, 1);
    } else {
      run = CheckDel(args, temp, "deletion:3:stop", nullptr, [&](pid_t pid) { ::kill(pid, c.Signal); });
    }
    EXPECT_EQ(run.Signal, c.Signal);
    EXPECT_EQ(run.Out, "");
    ExpectAllBack(names);
    EXPECT_FALSE(Exists(temp + u"/ChkDel"));
  }
  ::setrlimit(RLIMIT_CORE, &previous);
}

// SIGKILL cannot wait.  Nothing it leaves is half-written under a name in
// the files' folder, a kept backup is as exact as a restore, and the record
// in the backup directory leads to every file.
TEST(CheckDelFiles, AfterAKillEveryFileCanBePutBackFromTheRecord) {
  const struct {
    const char* Name;
    bool OtherFileSystem;
    const char* Plan;
  } cases[] = {
      {"while a copy is put back", false, "rename:*:18;write@restore:3:kill"},
      {"while a copy is made", false, "rename:*:18;write:5:kill"},
      {"after a file was moved aside", true, "deletion:2:kill"},
      {"after a file was moved into the backup directory", false, "deletion:2:kill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const TBackupPlace place{c.Name, c.OtherFileSystem, c.Plan};
    TTempDir tempDir(place, tree);
    if (!tempDir.Why().empty()) continue;
    const string dir = tree / u"files", big = dir + u"/big", small = dir + u"/small";
    ASSERT_TRUE(platform::MakeDirectories(dir));
    std::string pattern(8 << 20, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 23);
    Write(big, pattern);
    Write(small, "small");
    ASSERT_EQ(::chmod(U8(big).c_str(), 0640), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, U8(big).c_str(), times, 0), 0);
    const bool hasXattr = ::setxattr(U8(big).c_str(), "user.origin", "kept", 4, 0) == 0;
    const struct stat before = Lstat(big);

    const TRun run = CheckDel({"-in=" + U8(big) + "," + U8(small)}, tempDir.Path(), c.Plan);
    EXPECT_EQ(run.Signal, SIGKILL);
    const auto record = RecordOf(tempDir.Path() + u"/ChkDel");
    // In the folder: the files themselves, whole, or backups the record lists.
    for (const auto& file : FilesBelow(dir)) {
      const bool recorded =
          std::any_of(record.begin(), record.end(), [&](const auto& line) { return line.first == file; });
      EXPECT_TRUE(file == U8(big) || file == U8(small) || recorded) << file << " is left in the folder";
    }
    if (Exists(big)) {
      EXPECT_EQ(Read(big), pattern);
    }
    for (const auto& [backup, original] : record) {
      if (original != U8(big) || !Exists(FromUtf8(backup))) continue;
      const struct stat kept = Lstat(FromUtf8(backup));
      EXPECT_EQ(kept.st_mode, before.st_mode);
      EXPECT_EQ(kept.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      char value[16] = {};
      if (hasXattr) {
        EXPECT_EQ(::getxattr(backup.c_str(), "user.origin", value, sizeof value), 4);
      }
    }
    PutBackAsThePageSays(tempDir.Path() + u"/ChkDel");
    EXPECT_EQ(Read(big), pattern);
    EXPECT_EQ(Read(small), "small");
    EXPECT_EQ(Lstat(big).st_mode, before.st_mode);
  }
}

// A folder, or a link to one, that took a killed run's file name meanwhile
// is a name taken like any other: the page's steps leave the backup where
// the record names it, and put nothing into that folder.
TEST(CheckDelFiles, ThePageStepsPutNoBackupIntoAFolderThatTookTheName) {
  const struct {
    const char* Name;
    bool Link;
  } cases[] = {{"a folder", false}, {"a link to a folder elsewhere", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const string file = tree / u"files/file", elsewhere = tree / u"elsewhere", temp = tree / u"tmp";
    ASSERT_TRUE(platform::MakeDirectories(tree / u"files") && platform::MakeDirectories(elsewhere));
    Write(file, "file");
    EXPECT_EQ(CheckDel({"-in=" + U8(file)}, temp, "restore:1:kill").Signal, SIGKILL);
    if (c.Link)
      ASSERT_EQ(::symlink(U8(elsewhere).c_str(), U8(file).c_str()), 0);
    else
      ASSERT_TRUE(platform::MakeDirectories(file));
    PutBackAsThePageSays(temp + u"/ChkDel");
    EXPECT_EQ(Read(temp + u"/ChkDel/ChkDelFile0.tmp"), "file");
    std::vector<string> inside;
    ASSERT_TRUE(platform::ListDirectory(c.Link ? elsewhere : file, inside));
    EXPECT_TRUE(inside.empty());
  }
}

// As root, a folder on the way to the file, owned by another user who
// swaps it for a link while the file is away, cannot lead the restore into
// a folder of root's.
TEST(CheckDelFiles, AsRootPutsAFileBackIntoItsOwnFolderWhenAFolderOnTheWayIsSwapped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ForEachPlace(MovedPlaces, [](const TBackupPlace&, const TTempTree& tree, const string& temp) {
    const string shared = tree / u"shared", folder = shared + u"/folder", secret = tree / u"secret";
    ASSERT_TRUE(platform::MakeDirectories(folder) && platform::MakeDirectories(secret));
    for (const auto& owned : {shared, folder})
      ASSERT_EQ(::chown(U8(owned).c_str(), tarnwick_test::NobodyId, tarnwick_test::NobodyId), 0);
    ASSERT_EQ(::chmod(U8(secret).c_str(), 0700), 0);
    Write(folder + u"/file", "root's own");
    const TRun run = CheckDel({"-in=" + U8(folder + u"/file")}, temp, "restore:1:stop", nullptr, [&](pid_t) {
      // What the owner of shared/ may do.
      EXPECT_EQ(::rename(U8(folder).c_str(), U8(shared + u"/moved").c_str()), 0);
      EXPECT_EQ(::symlink("../secret", U8(folder).c_str()), 0);
    });
    EXPECT_EQ(run.Out, "nolock\r\n");
    EXPECT_EQ(Read(shared + u"/moved/file"), "root's own");
    std::vector<string> inSecret;
    ASSERT_TRUE(platform::ListDirectory(secret, inSecret));
    EXPECT_TRUE(inSecret.empty());
  });
}

// ------------------------------------------------- the backup directory

TEST(CheckDelFiles, NeverUsesABackupDirectoryItDidNotCreate) {
  TTempTree tree;
  const string file = tree / u"file", temp = tree / u"tmp", elsewhere = tree / u"elsewhere";
  Write(file, "file");
  ASSERT_TRUE(platform::MakeDirectories(temp + u"/ChkDel"));
  Write(temp + u"/ChkDel/theirs", "theirs");
  // A link planted where the next name would be, to a place that does not
  // exist yet.
  ASSERT_EQ(::symlink(U8(elsewhere).c_str(), U8(temp + u"/ChkDel0").c_str()), 0);
  EXPECT_EQ(CheckDel({"-in=" + U8(file)}, temp).Out, "nolock\r\n");
  EXPECT_EQ(Read(file), "file");
  EXPECT_EQ(Read(temp + u"/ChkDel/theirs"), "theirs");
  EXPECT_TRUE(S_ISLNK(Lstat(temp + u"/ChkDel0").st_mode));
  EXPECT_FALSE(Exists(elsewhere));
  EXPECT_FALSE(Exists(temp + u"/ChkDel1"));

  // -test takes the same way.
  const TRun test = RunTarnwick({"-test"}, {"TMPDIR=" + U8(temp)});
  EXPECT_NE(test.Out.find("\r\nsTempDir = " + U8(temp) + "/ChkDel1\r\n"), std::string::npos) << test.Out;
  EXPECT_FALSE(Exists(temp + u"/ChkDel1"));
  EXPECT_FALSE(Exists(elsewhere));
}

TEST(CheckDelFiles, AnswersErrorWhenTheBackupDirectoryCannotBeCreated) {
  TTempTree tree;
  const string file = tree / u"file", blocker = tree / u"blocker", res = tree / u"res.txt";
  Write(file, "file");
  Write(blocker, "a file where a directory must be");
  const TRun run = CheckDel({"-in=" + U8(file), "-out=" + U8(res)}, blocker + u"/tmp");
  EXPECT_EQ(run.Out, "error\r\n");
  EXPECT_EQ(Read(res), "\xEF\xBB\xBF" "EInOutError: Cannot create the directory '" + U8(blocker) +
                           "/tmp': Not a directory");
  EXPECT_EQ(Read(file), "file");
}

TEST(CheckDelFiles, ABackupPastTheFileSizeLimitAnswersErrorAndPutsBackTheEarlierFiles) {
  TTempTree tree;
  const string first = tree / u"first", big = tree / u"big", res = tree / u"res.txt", temp = tree / u"tmp";
  Write(first, "first");
  Write(big, std::string(200000, 'b'));
  // The limit is inherited by the program; the test itself writes nothing
  // that large meanwhile.  Every move refused: the backup is a copy.
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  const rlimit limit{64 * 1024, previous.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const TRun run = CheckDel({"-in=" + U8(first) + "," + U8(big), "-out=" + U8(res)}, temp, BackupPlaces[2].Plan);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.Out, "error\r\n");
  EXPECT_EQ(Read(res), "\xEF\xBB\xBF" "EInOutError: Cannot back up '" + U8(big) + "' as '" + U8(temp) +
                           "/ChkDel/ChkDelFile1.tmp': File too large");
  EXPECT_EQ(Read(first), "first");
  EXPECT_EQ(Read(big), std::string(200000, 'b'));
  EXPECT_FALSE(Exists(temp + u"/ChkDel"));
}
