/*
 * Checks the backup layer: TOwnDirectory creation and removal, TFileBackup backing up, deleting
 * and restoring files through a TBackupSet, and ReadRegularFile. The file-backup tests run through
 * ForEachPlace. For each TPlace it builds a fresh TTempTree and a TBackupRoom whose backup
 * directory lies on the tree's file system, under /dev/shm, or on the tree's own with every rename
 * refused by a fault hook so that backups must be copies. Each body makes a TBackupSet on the
 * room's directory, backs files up, restores them or leaves them, and calls Finish. Inodes, modes,
 * times, contents, link counts and the record file are checked afterwards. The fault hooks return
 * an error number for one chosen TFaultPoint and 0 for every other point.
 */
#include "platform/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "sparse_file.h"
#include "temp_tree.h"

using namespace platform;
using platform_test::TTempTree;

namespace {

std::string U8(const std::u16string& text) { return ToUtf8(text); }

bool WriteText(const std::u16string& path, const std::string& text) {
  return WriteWholeFile(path, text.data(), text.size());
}

// A failed read gives "<unreadable>" rather than an empty string, so a comparison with expected
// text, even empty text, fails visibly.
std::string ReadText(const std::u16string& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : "<unreadable>";
}

// Uses lstat, so a symbolic link's own inode, mode and times are compared, not its target's. A
// failed call counts as a test failure, and the zero-filled stat is returned.
struct stat Lstat(const std::u16string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(U8(path).c_str(), &st), 0) << U8(path);
  return st;
}

// Uses lstat, so a dangling link still counts as existing.
bool Exists(const std::u16string& path) {
  struct stat st;
  return ::lstat(U8(path).c_str(), &st) == 0;
}

// Listing order is not fixed, so names are sorted before being compared with an expected vector. A
// failed listing is a test failure.
std::vector<std::u16string> Sorted(const std::u16string& dir) {
  std::vector<std::u16string> names;
  EXPECT_TRUE(ListDirectory(dir, names)) << U8(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Where a backup goes: into the backup directory on the file's own file
// system, into a folder beside the file where the backup directory lies on
// another, or, with every move refused, into a copy.
struct TPlace {
  // Used as the SCOPED_TRACE label and in the message when a place is skipped.
  const char* Name;
  // Puts the backup directory under /dev/shm, which must be a different device from the tree.
  bool OtherFileSystem;
  // Installs RefuseMoves for the room's lifetime.
  bool Copy;
};
constexpr TPlace Places[] = {
    {"moved into the backup directory", false, false},
    {"moved into a folder beside the file", true, false},
    {"copied", false, true},
};

// Every rename the code under test attempts gets EXDEV, the error a cross-device rename gives.
// This pushes it onto its copy path, while all other fault points proceed with 0.
Cardinal RefuseMoves(TFaultPoint point) { return point == TFaultPoint::Rename ? EXDEV : 0; }

// The backup directory of a place, removed at the end with all in it.
struct TBackupRoom {
  // Stays empty when the room is not ready, so the destructor removes nothing.
  std::u16string Path;
  std::optional<TOwnDirectory> Directory;
  std::optional<TScopedFaultHook> Hook;
  std::string Why;  // empty: ready

  // The other-file-system place needs /dev/shm on a device other than the tree's. If either stat
  // fails or the st_dev values match, Why is set, Path stays empty, and the place is skipped.
  TBackupRoom(const TPlace& place, const TTempTree& tree) {
    const std::u16string parent = place.OtherFileSystem ? u"/dev/shm" : tree.Path();
    struct stat a, b;
    if (::stat(U8(parent).c_str(), &a) != 0 || ::stat(U8(tree.Path()).c_str(), &b) != 0 ||
        (place.OtherFileSystem && a.st_dev == b.st_dev)) {
      Why = "no second file system at /dev/shm";
      return;
    }
    // Carries the process id, for example backups-4242, so processes running at the same time get
    // separate directories.
    Path = parent + u"/backups-" + IntToStr(::getpid());
    Directory = TOwnDirectory::Create(Path);
    if (place.Copy) Hook.emplace(&RefuseMoves);
  }
  // The hook is dropped first, so the refused renames apply only to the body and not to the
  // removal.
  ~TBackupRoom() {
    Hook.reset();
    // Removes the room together with any backups kept in it, so nothing outlives the place.
    if (!Path.empty()) platform_test::RemoveTree(Path);
  }
};

// Runs the body once for each place, in a tree of its own.
void ForEachPlace(const std::function<void(const TPlace&, const TTempTree&, TBackupRoom&)>& body) {
  for (const TPlace& place : Places) {
    SCOPED_TRACE(place.Name);
    // The tree is declared before the room, so the room is destroyed first. Its removal inside the
    // tree therefore runs while the tree still exists.
    TTempTree tree;
    TBackupRoom room(place, tree);
    // A missing second file system is reported and passed over rather than failing the test.
    if (!room.Why.empty()) {
      std::cout << "passed over \"" << place.Name << "\": " << room.Why << "\n";
      continue;
    }
    // An ASSERT here returns from ForEachPlace, which stops the remaining places as well.
    ASSERT_TRUE(room.Directory);
    body(place, tree, room);
  }
}

}  // namespace

// Create must refuse an existing directory and a symbolic link, even a dangling one, with
// ErrorAlreadyExists. A new directory gets mode 0700, and Remove deletes it together with its
// contents.
TEST(OwnDirectory, IsCreatedExclusivelyForThisProcessAlone) {
  TTempTree tree;
  ASSERT_TRUE(MakeDirectories(tree / u"taken"));
  // The link points at "nowhere", which does not exist. Following it would create that directory,
  // which the check after the loop rules out.
  ASSERT_EQ(::symlink(U8(tree / u"nowhere").c_str(), U8(tree / u"planted").c_str()), 0);
  for (const auto* name : {u"taken", u"planted"}) {
    EXPECT_FALSE(TOwnDirectory::Create(tree / name));
    EXPECT_EQ(GetLastError(), ErrorAlreadyExists);
  }
  EXPECT_FALSE(DirectoryExists(tree / u"nowhere"));

  auto own = TOwnDirectory::Create(tree / u"own");
  ASSERT_TRUE(own);
  struct stat st;
  ASSERT_EQ(::stat(U8(tree / u"own").c_str(), &st), 0);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits, so 0700 means the owner
  // alone and no special bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_TRUE(WriteText(tree / u"own/a", "a"));
  EXPECT_TRUE(own->Remove());
  EXPECT_FALSE(DirectoryExists(tree / u"own"));
}

// Once the directory has been renamed away and a stranger's directory has taken its name, Remove
// must fail and leave the stranger's file alone.
TEST(OwnDirectory, RemovesNothingOnceItsNameReachesAnotherDirectory) {
  TTempTree tree;
  auto own = TOwnDirectory::Create(tree / u"own");
  ASSERT_TRUE(own);
  ASSERT_EQ(::rename(U8(tree / u"own").c_str(), U8(tree / u"moved").c_str()), 0);
  ASSERT_TRUE(MakeDirectories(tree / u"own"));
  ASSERT_TRUE(WriteText(tree / u"own/theirs", "theirs"));
  EXPECT_FALSE(own->Remove());
  EXPECT_EQ(ReadText(tree / u"own/theirs"), "theirs");
}

TEST(FileBackup, PutsBackTheSameFileWhereverItsBackupLies) {
  ForEachPlace([](const TPlace& place, const TTempTree& tree, TBackupRoom& room) {
    const std::u16string dir = tree / u"files", file = dir + u"/file", sparse = dir + u"/sparse",
                         link = dir + u"/link";
    ASSERT_TRUE(MakeDirectories(dir));
    ASSERT_TRUE(WriteText(file, "line 1\n"));
    // A second hard link, "other", lets the link count show whether the restored file is still the
    // same inode.
    ASSERT_EQ(::link(U8(file).c_str(), U8(dir + u"/other").c_str()), 0);
    ASSERT_EQ(::chmod(U8(file).c_str(), 0640), 0);
    // Access and modification times with nanoseconds, so the restore is checked to the nanosecond.
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, U8(file).c_str(), times, 0), 0);
    // setxattr can fail where the file system has no user attributes. hasXattr limits the later
    // check to the case where the attribute was actually set.
    const bool hasXattr = ::setxattr(U8(file).c_str(), "user.origin", "kept", 4, 0) == 0;
    // An 8 MiB file with "tail" at 6 MiB, checked after the restore for both its data and its
    // holes.
    platform_test::MakeSparseFile(sparse, 8 << 20, 6 << 20);
    ASSERT_EQ(::symlink("file", U8(link).c_str()), 0);
    // The writer is opened before the backup. Its later write reaches the restored name only if
    // that name is still the same inode.
    const int writer = ::open(U8(file).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const std::vector<std::u16string> names{file, sparse, link};
    std::vector<struct stat> before;
    for (const auto& name : names) before.push_back(Lstat(name));
    {
      // The set and the backups live only in this block, so they are destroyed before the checks
      // that follow it.
      TBackupSet set(*room.Directory, u"names.txt");
      std::vector<TFileBackup> backups;
      // reserve keeps emplace_back from moving the elements already in the vector.
      backups.reserve(names.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        backups.emplace_back(set, u"b" + IntToStr(static_cast<Integer>(i)));
        ASSERT_EQ(backups.back().BackUpAndDelete(names[i]), TBackupResult::Done) << U8(names[i]);
        EXPECT_FALSE(Exists(names[i]));
        EXPECT_FALSE(backups.back().SourceNameTaken());
      }
      for (auto& backup : backups) EXPECT_EQ(backup.Restore(), TRestoreResult::Restored);
      set.Finish();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(U8(names[i]));
      const struct stat after = Lstat(names[i]);
      // A copy is a new inode, so the inode is compared only where the file was moved.
      if (!place.Copy) {
        EXPECT_EQ(after.st_ino, before[i].st_ino);
      }
      EXPECT_EQ(after.st_mode, before[i].st_mode);
      EXPECT_EQ(after.st_uid, before[i].st_uid);
      EXPECT_EQ(after.st_gid, before[i].st_gid);
      EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
    }
    // A moved file is the file itself: what its open users write and its
    // other names go on with it.  A copy is a new file.
    EXPECT_EQ(::write(writer, "line 2\n", 7), 7);
    ::close(writer);
    EXPECT_EQ(ReadText(file), place.Copy ? "line 1\n" : "line 1\nline 2\n");
    EXPECT_EQ(Lstat(file).st_nlink, place.Copy ? 1u : 2u);
    platform_test::ExpectSparseFile(sparse, 8 << 20, 6 << 20);
    if (hasXattr) {
      char value[16] = {};
      EXPECT_EQ(::getxattr(U8(file).c_str(), "user.origin", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
    char target[16] = {};
    EXPECT_EQ(::readlink(U8(link).c_str(), target, sizeof target - 1), 4);
    EXPECT_STREQ(target, "file");
    // No temporary or leftover names remain beside the restored files.
    EXPECT_EQ(Sorted(dir), (std::vector<std::u16string>{u"file", u"link", u"other", u"sparse"}));
    EXPECT_FALSE(Exists(room.Path));  // nothing kept: the record and the directory are gone
  });
}

TEST(FileBackup, NeverReplacesAFileThatTookTheName) {
  ForEachPlace([](const TPlace& place, const TTempTree& tree, TBackupRoom& room) {
    const std::u16string dir = tree / u"files", file = dir + u"/file";
    ASSERT_TRUE(MakeDirectories(dir));
    ASSERT_TRUE(WriteText(file, "original"));
    TBackupSet set(*room.Directory, u"names.txt");
    TFileBackup backup(set, u"b.tmp");
    ASSERT_EQ(backup.BackUpAndDelete(file), TBackupResult::Done);
    EXPECT_TRUE(backup.Deleted());
    ASSERT_TRUE(WriteText(file, "newcomer"));
    EXPECT_TRUE(backup.SourceNameTaken());
    // Restore must not overwrite the newcomer. The backup stays, AnyKept is true, and Finish
    // leaves both the backup and names.txt in place.
    EXPECT_EQ(backup.Restore(), TRestoreResult::NameTaken);
    EXPECT_FALSE(backup.Deleted());
    EXPECT_TRUE(set.AnyKept());
    set.Finish();
    EXPECT_EQ(ReadText(file), "newcomer");
    EXPECT_EQ(ReadText(backup.Path()), "original");
    EXPECT_TRUE(Exists(room.Path + u"/names.txt"));
    // Beside the file only the folder that holds its backup, where that is
    // where it went; no temporary file.
    const auto left = Sorted(dir);
    // Where the backup went into a folder beside the file, dir holds that folder and "file", and
    // the backup lies inside that folder.
    ASSERT_EQ(left.size(), place.OtherFileSystem ? 2u : 1u);
    if (place.OtherFileSystem) {
      EXPECT_EQ(backup.Path(), dir + u"/" + left[0] + u"/b.tmp");
    }
  });
}

// After the backup, the folder is renamed to "moved" and a link to "elsewhere" takes its name.
// Restore must put the file back into the renamed folder, not through the link.
TEST(FileBackup, PutsTheFileBackIntoItsOwnFolderWhereverItsPathLeadsMeanwhile) {
  ForEachPlace([](const TPlace&, const TTempTree& tree, TBackupRoom& room) {
    ASSERT_TRUE(MakeDirectories(tree / u"folder") && MakeDirectories(tree / u"elsewhere"));
    ASSERT_TRUE(WriteText(tree / u"folder/file", "mine"));
    TBackupSet set(*room.Directory, u"names.txt");
    TFileBackup backup(set, u"b.tmp");
    ASSERT_EQ(backup.BackUpAndDelete(tree / u"folder/file"), TBackupResult::Done);
    // The folder moves away and a link to another takes its name.
    ASSERT_EQ(::rename(U8(tree / u"folder").c_str(), U8(tree / u"moved").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere", U8(tree / u"folder").c_str()), 0);
    EXPECT_EQ(backup.Restore(), TRestoreResult::Restored);
    set.Finish();
    EXPECT_EQ(ReadText(tree / u"moved/file"), "mine");
    EXPECT_EQ(Sorted(tree / u"moved"), std::vector<std::u16string>{u"file"});
    EXPECT_TRUE(Sorted(tree / u"elsewhere").empty());
  });
}

namespace {

// Gives EACCES only at the Deletion point, so the backup and its record are made but the file
// keeps its name.
Cardinal RefuseDeletions(TFaultPoint point) { return point == TFaultPoint::Deletion ? EACCES : 0; }

}  // namespace

// Each record line is the backup path, a tab, the source path and a newline, both paths with links
// resolved. Tab, newline and backslash in a name are written as a backslash and three octal
// digits. For case 1: ".../backups/b1\t.../files/tab\011here\n".
TEST(FileBackup, RecordsEachBackupBeforeItsFileLeavesItsName) {
  TTempTree tree;
  const std::u16string dir = tree / u"files";
  ASSERT_TRUE(MakeDirectories(dir));
  auto backups = TOwnDirectory::Create(tree / u"backups");
  ASSERT_TRUE(backups);
  // The record holds resolved paths, so the expected text is built from the canonical tree path.
  const std::string physical = std::filesystem::canonical(U8(tree.Path())).string();
  const struct {
    std::u16string Name;
    std::string Recorded;
  } cases[] = {
      {u"plain", "plain"},
      {u"tab\there", "tab\\011here"},
      {u"line\nbreak", "line\\012break"},
      {u"back\\slash", "back\\134slash"},
  };
  std::string expected;
  {
    TBackupSet set(*backups, u"names.txt");
    const TScopedFaultHook refuse(&RefuseDeletions);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::u16string name = dir + u"/" + cases[i].Name;
      ASSERT_TRUE(WriteText(name, "x"));
      TFileBackup backup(set, u"b" + IntToStr(static_cast<Integer>(i)));
      // Refused at the very deletion: the record already names the backup.
      EXPECT_EQ(backup.BackUpAndDelete(name), TBackupResult::NotDeletable);
      EXPECT_EQ(backup.Error(), static_cast<Cardinal>(EACCES));
      EXPECT_TRUE(Exists(name));
      expected += physical + "/backups/b" + std::to_string(i) + "\t" + physical + "/files/" + cases[i].Recorded + "\n";
    }
    EXPECT_EQ(ReadText(tree / u"backups/names.txt"), expected);
    set.Finish();
  }
  // Finish with nothing kept removes the backup directory and its record.
  EXPECT_FALSE(Exists(tree / u"backups"));
}

TEST(FileBackup, RefusesWhatIsNoFile) {
  TTempTree tree;
  auto dir = TOwnDirectory::Create(tree / u"backups");
  ASSERT_TRUE(dir);
  const std::u16string fifo = tree / u"fifo";
  ASSERT_EQ(::mkfifo(U8(fifo).c_str(), 0600), 0);
  TBackupSet set(*dir, u"names.txt");
  // A fifo, a directory, a missing name, a device and a directory named through "." must all give
  // SourceUnreadable and delete nothing.
  for (const auto& name : {fifo, tree.Path(), tree / u"missing", std::u16string(u"/dev/null"), tree / u"."}) {
    TFileBackup backup(set, u"x.tmp");
    EXPECT_EQ(backup.BackUpAndDelete(name), TBackupResult::SourceUnreadable) << U8(name);
    EXPECT_FALSE(backup.Deleted());
  }
  EXPECT_TRUE(Exists(fifo));
}

// A link to a regular file is followed. A fifo, whose plain open for reading would wait for a
// writer, a directory and /dev/zero, which never ends, must fail with EINVAL and leave text empty.
TEST(ReadRegularFile, ReadsOnlyRegularFilesAndNeverWaits) {
  TTempTree tree;
  const std::u16string file = tree / u"file", fifo = tree / u"fifo", link = tree / u"link";
  ASSERT_TRUE(WriteText(file, "contents"));
  ASSERT_EQ(::mkfifo(U8(fifo).c_str(), 0600), 0);
  ASSERT_EQ(::symlink("file", U8(link).c_str()), 0);
  std::string text;
  EXPECT_TRUE(ReadRegularFile(link, text));
  EXPECT_EQ(text, "contents");
  for (const auto& name : {fifo, tree.Path(), std::u16string(u"/dev/zero")}) {
    EXPECT_FALSE(ReadRegularFile(name, text)) << U8(name);
    EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EINVAL)) << U8(name);
    EXPECT_TRUE(text.empty());
  }
  // A missing file fails too; its error number is not checked.
  EXPECT_FALSE(ReadRegularFile(tree / u"missing", text));
}
