/*
 * Checks the path and file functions: lexical folding in AbsolutePath, link resolution in
 * PhysicalPath, splitting paths, existence tests, writing and replacing whole files, listing,
 * copying, renaming, deleting, making and removing directories, and TempDirectory. Each test works
 * in its own TTempTree and compares results with std::filesystem or raw byte names. After a
 * failing call it reads the error number through GetLastError. Table-driven tests give each input
 * with its expected output, and SCOPED_TRACE labels every case. The TempDirectory test changes
 * TMPDIR for the whole process and puts it back at the end.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "temp_tree.h"

using namespace platform;
using platform_test::TTempTree;
namespace fs = std::filesystem;

namespace {

// Turns a path into a UTF-8 std::filesystem path for calls into the standard library.
fs::path OsPath(const std::u16string& path) { return fs::path(ToUtf8(path)); }

// A failed read is reported with its path as a test failure; the string is returned either way.
std::string ReadOrFail(const std::u16string& path) {
  std::string contents;
  EXPECT_TRUE(ReadWholeFile(path, contents)) << ToUtf8(path);
  return contents;
}

bool WriteText(const std::u16string& path, const std::string& text) {
  return WriteWholeFile(path, text.data(), text.size());
}

// Folding is purely textual. ".." at the root stays at the root ("/../../x" gives "/x"), a
// trailing slash is kept, a relative name is joined to the current directory, and an empty name
// stays empty.
TEST(AbsolutePath, FoldsLexically) {
  const std::u16string cwd = CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  // With "/" as the current directory, cwd + "/x/y" would be "//x/y", which AbsolutePath folds to
  // "/x/y", so the table's expectations would not hold.
  ASSERT_NE(cwd, u"/");
  // For "..", a current directory such as "/home" has ExtractFileDir equal to "", so the expected
  // value is "/".
  const struct {
    std::u16string In, Out;
  } cases[] = {
      {u"/", u"/"},
      {u"//", u"/"},
      {u"/a//b", u"/a/b"},
      {u"/a/./b/.", u"/a/b"},
      {u"/a/b/..", u"/a"},
      {u"/a/b/../..", u"/"},
      {u"/../../x", u"/x"},
      {u"/a/b/", u"/a/b/"},
      {u"/a/../", u"/"},
      {u"/a/.b/..c/...", u"/a/.b/..c/..."},
      {u"/A/b/../B", u"/A/B"},
      {u"x/y", cwd + u"/x/y"},
      {u"./x//", cwd + u"/x/"},
      {u".", cwd},
      {u"..", ExtractFileDir(cwd).empty() ? u"/" : ExtractFileDir(cwd)},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.In));
    EXPECT_EQ(AbsolutePath(c.In), c.Out);
  }
}

// The names /proc gives mapped files: links resolved as the kernel resolves
// them, a last link followed also where it dangles.
//   real/sub/, real/file        the directories and the file
//   lx/link -> ../real/sub      a ".." after it leads to real/
//   last -> real/file, chain -> last, dangling -> gone, loop -> loop
TEST(PhysicalPath, ResolvesLinksAsTheKernelDoes) {
  TTempTree tree;
  ASSERT_TRUE(MakeDirectories(tree / u"real/sub") && MakeDirectories(tree / u"lx"));
  ASSERT_TRUE(WriteText(tree / u"real/file", "x"));
  // Each target is relative and is resolved from the link's own directory. "lx/link" therefore
  // leads to real/sub.
  for (const auto& [link, target] : {std::pair{"lx/link", "../real/sub"}, {"last", "real/file"}, {"chain", "last"},
                                     {"dangling", "gone"}, {"loop", "loop"}})
    ASSERT_EQ(::symlink(target, ToUtf8(tree / FromUtf8(link)).c_str()), 0) << link;
  // The tree's own path may pass through links, while PhysicalPath returns resolved names.
  // Expected values therefore start from the canonical tree path.
  const std::u16string real = FromUtf8(fs::canonical(OsPath(tree.Path())).string());
  const struct {
    std::u16string In, Out;
  } cases[] = {
      {tree / u"lx/link/../file", real + u"/real/file"},
      {tree / u"lx/link/../missing", real + u"/real/missing"},
      {tree / u"lx/link/..", real + u"/real"},
      {tree / u"lx/link/.", real + u"/real/sub"},
      {tree / u"lx//./link/../../lx", real + u"/lx"},
      {tree / u"chain", real + u"/real/file"},
      {tree / u"dangling", real + u"/gone"},
      {tree / u"missing/file", u""},
      {tree / u"loop", u""},
      {u"", u""},
  };
  // For example, "lx/link/../file" becomes real/real/file. The ".." applies after the link
  // resolves to real/sub, where lexical folding would give lx/file. A missing middle directory or
  // a loop gives "".
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.In));
    EXPECT_EQ(ToUtf8(PhysicalPath(c.In)), ToUtf8(c.Out));
  }
  // A relative name starts at the current directory.
  const std::u16string here = PhysicalPath(u"x");
  EXPECT_EQ(here, FromUtf8(fs::canonical(fs::current_path()).string()) + u"/x");
}

// ExtractFileDir drops the last "/" and what follows: "/c.so" gives an empty directory, and
// "/a/b/" gives an empty name.
TEST(Paths, ExtractFileDirAndName) {
  const struct {
    std::u16string Path, Dir, Name;
  } cases[] = {
      {u"/a/b/c.so", u"/a/b", u"c.so"},
      {u"/c.so", u"", u"c.so"},
      {u"c.so", u"", u"c.so"},
      {u"/a/b/", u"/a/b", u""},
      {u"a\\b:c", u"", u"a\\b:c"},  // only "/" separates here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Path));
    EXPECT_EQ(ExtractFileDir(c.Path), c.Dir);
    EXPECT_EQ(ExtractFileName(c.Path), c.Name);
  }
}

// Both checks follow links: a link counts as what it points to, and a dangling link is neither a
// file nor a directory.
TEST(Files, ExistenceFollowsLinksAndTellsFilesFromDirectories) {
  TTempTree tree;
  ASSERT_TRUE(WriteText(tree / u"file", "x"));
  ASSERT_TRUE(MakeDirectories(tree / u"dir"));
  fs::create_symlink(OsPath(tree / u"file"), OsPath(tree / u"link-to-file"));
  fs::create_symlink(OsPath(tree / u"dir"), OsPath(tree / u"link-to-dir"));
  fs::create_symlink(OsPath(tree / u"gone"), OsPath(tree / u"dangling"));

  const struct {
    std::u16string Name;
    bool File, Directory;
  } cases[] = {
      {u"file", true, false},        {u"dir", false, true},
      {u"link-to-file", true, false}, {u"link-to-dir", false, true},
      {u"dangling", false, false},   {u"missing", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Name));
    EXPECT_EQ(FileExists(tree / c.Name), c.File);
    EXPECT_EQ(DirectoryExists(tree / c.Name), c.Directory);
  }
  // Cleared first, so the ENOENT read afterwards can only come from this FileExists call.
  SetLastError(0);
  EXPECT_FALSE(FileExists(tree / u"missing"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));
}

TEST(Files, WriteWholeFileWritesEveryByteAndTruncates) {
  TTempTree tree;
  const std::u16string path = tree / u"data";
  std::string big(3 * 1024 * 1024 + 17, '\0');  // several write chunks
  // A pattern that includes zero bytes and is not a short repeat, so a dropped, doubled or
  // misplaced chunk changes the contents.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(WriteText(path, big));
  EXPECT_EQ(ReadOrFail(path), big);

  // The shorter write must truncate, or the end of the earlier data would remain.
  ASSERT_TRUE(WriteText(path, "short"));
  EXPECT_EQ(ReadOrFail(path), "short");

  // A null pointer with size 0 is accepted and gives an empty file. With size 3 it fails with
  // EINVAL and creates nothing.
  ASSERT_TRUE(WriteWholeFile(path, nullptr, 0));
  EXPECT_EQ(ReadOrFail(path), "");
}

TEST(Files, ReplaceWholeFileSwapsInANewFileAndNeverWritesThroughALink) {
  TTempTree tree;
  const std::u16string path = tree / u"signed.bin";
  ASSERT_TRUE(WriteText(path, "old content"));
  ASSERT_TRUE(ReplaceWholeFile(path, "new", 3));
  EXPECT_EQ(ReadOrFail(path), "new");

  // A link in the target's place is replaced, not followed.
  const std::u16string elsewhere = tree / u"elsewhere";
  ASSERT_TRUE(WriteText(elsewhere, "keep me"));
  const std::u16string link = tree / u"link.bin";
  fs::create_symlink(ToUtf8(elsewhere), ToUtf8(link));
  // The link name is replaced by a regular file holding the data, and the file it pointed to keeps
  // its contents.
  ASSERT_TRUE(ReplaceWholeFile(link, "data", 4));
  EXPECT_EQ(ReadOrFail(elsewhere), "keep me");
  EXPECT_EQ(ReadOrFail(link), "data");
  EXPECT_FALSE(fs::is_symlink(ToUtf8(link)));

  // Only the three names remain, so the replacement left no temporary file beside them.
  std::vector<std::u16string> names;
  ASSERT_TRUE(ListDirectory(tree.Path(), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"elsewhere", u"link.bin", u"signed.bin"}));

  EXPECT_FALSE(ReplaceWholeFile(tree / u"no-such-dir/file", "x", 1));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));
}

TEST(Files, WriteWholeFileFailures) {
  TTempTree tree;
  SetLastError(0);
  EXPECT_FALSE(WriteText(tree / u"no-such-dir/file", "x"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));

  EXPECT_FALSE(WriteWholeFile(tree / u"file", nullptr, 3));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EINVAL));
  EXPECT_FALSE(FileExists(tree / u"file"));

  // A zero character would cut the name short at the OS boundary.
  EXPECT_FALSE(WriteText(tree / std::u16string(u"a\0b", 3), "x"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EINVAL));
  // The name is refused as a whole, so no file "a" is made from the part before the zero.
  EXPECT_FALSE(FileExists(tree / u"a"));

  // The path names a directory, which fails with EISDIR.
  EXPECT_FALSE(WriteText(tree.Path(), "x"));  // a directory
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EISDIR));
}

// The raw bytes of the name must reach the disk unchanged, and the listing must give back the same
// UTF-16 string, so that the file can be found and deleted by its listed name.
TEST(Files, NameWithInvalidUtf8IsCreatedAndListedBackExactly) {
  TTempTree tree;
  const std::string rawName = "bad\xFF\xC3-\xE2\x82\xAC";
  const std::u16string name = FromUtf8(rawName);
  ASSERT_TRUE(WriteText(tree / name, "x"));
  EXPECT_TRUE(fs::exists(fs::path(ToUtf8(tree.Path()) + "/" + rawName)));

  std::vector<std::u16string> names;
  ASSERT_TRUE(ListDirectory(tree.Path(), names));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], name);
  EXPECT_TRUE(FileExists(tree / names[0]));
  EXPECT_TRUE(DeleteFile(tree / names[0]));
}

TEST(Files, ListDirectoryGivesEntriesWithoutDotsAndFailsOnFiles) {
  TTempTree tree;
  ASSERT_TRUE(WriteText(tree / u"a", ""));
  ASSERT_TRUE(MakeDirectories(tree / u"sub"));
  // The vector starts with "stale" to show that a listing replaces earlier contents. A failed
  // listing leaves it empty, which is checked after the call on a file.
  std::vector<std::u16string> names{u"stale"};
  ASSERT_TRUE(ListDirectory(tree.Path(), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"sub"}));

  EXPECT_FALSE(ListDirectory(tree / u"a", names));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOTDIR));
  EXPECT_TRUE(names.empty());
}

// With its third argument true, CopyFile fails with EEXIST on an existing target and leaves it
// untouched. Otherwise it replaces the target and copies the permissions. Copying a file onto
// itself must keep its contents.
TEST(Files, CopyReplacesOnlyWhenAllowed) {
  TTempTree tree;
  const std::u16string from = tree / u"from", to = tree / u"to";
  ASSERT_TRUE(WriteText(from, "new contents"));
  // Sets the permissions to owner read, write and execute, a set a fresh file would not have, so
  // equal permissions afterwards show that they were copied.
  fs::permissions(OsPath(from), fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::owner_exec);
  ASSERT_TRUE(WriteText(to, "old"));

  EXPECT_FALSE(CopyFile(from, to, true));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EEXIST));
  EXPECT_EQ(ReadOrFail(to), "old");

  ASSERT_TRUE(CopyFile(from, to));
  EXPECT_EQ(ReadOrFail(to), "new contents");
  EXPECT_EQ(fs::status(OsPath(to)).permissions(), fs::status(OsPath(from)).permissions());

  ASSERT_TRUE(CopyFile(from, tree / u"fresh", true));
  EXPECT_EQ(ReadOrFail(tree / u"fresh"), "new contents");

  // Onto itself: the contents must survive.
  ASSERT_TRUE(CopyFile(from, from));
  EXPECT_EQ(ReadOrFail(from), "new contents");
}

// Each failed copy must leave no partial target and no temporary file in either directory.
TEST(Files, FailedCopyLeavesNothingBehind) {
  TTempTree tree;
  ASSERT_TRUE(MakeDirectories(tree / u"dir"));
  ASSERT_TRUE(WriteText(tree / u"from", "x"));

  EXPECT_FALSE(CopyFile(tree / u"missing", tree / u"to"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));
  EXPECT_FALSE(CopyFile(tree / u"dir", tree / u"to"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EISDIR));
  // The error number of this failure is not checked.
  EXPECT_FALSE(CopyFile(tree / u"from", tree / u"dir"));  // a directory is in the way

  std::vector<std::u16string> names;
  ASSERT_TRUE(ListDirectory(tree.Path(), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"dir", u"from"}));
  ASSERT_TRUE(ListDirectory(tree / u"dir", names));
  EXPECT_TRUE(names.empty());
}

TEST(Files, RenameReplacesAndDeleteRemoves) {
  TTempTree tree;
  ASSERT_TRUE(WriteText(tree / u"a", "A"));
  ASSERT_TRUE(WriteText(tree / u"b", "B"));
  // An existing target is replaced: b then holds a's contents and a is gone.
  ASSERT_TRUE(RenameFile(tree / u"a", tree / u"b"));
  EXPECT_FALSE(FileExists(tree / u"a"));
  EXPECT_EQ(ReadOrFail(tree / u"b"), "A");

  EXPECT_FALSE(RenameFile(tree / u"a", tree / u"c"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));

  ASSERT_TRUE(DeleteFile(tree / u"b"));
  EXPECT_FALSE(FileExists(tree / u"b"));
  EXPECT_FALSE(DeleteFile(tree / u"b"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));

  ASSERT_TRUE(MakeDirectories(tree / u"dir"));
  // DeleteFile refuses a directory and leaves it in place.
  EXPECT_FALSE(DeleteFile(tree / u"dir"));
  EXPECT_TRUE(DirectoryExists(tree / u"dir"));
}

// MakeDirectories creates missing parents, accepts repeated and trailing slashes, and succeeds
// when the directory already exists. A file standing as a path component or as the target gives
// ENOTDIR, and an empty path fails.
TEST(Files, MakeDirectoriesWithParentsAndRemoveDirectory) {
  TTempTree tree;
  EXPECT_TRUE(MakeDirectories(tree / u"a/b//c/"));
  EXPECT_TRUE(DirectoryExists(tree / u"a/b/c"));
  EXPECT_TRUE(MakeDirectories(tree / u"a/b/c"));  // existing is fine

  ASSERT_TRUE(WriteText(tree / u"a/file", ""));
  EXPECT_FALSE(MakeDirectories(tree / u"a/file/d"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOTDIR));
  EXPECT_FALSE(MakeDirectories(tree / u"a/file"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOTDIR));
  EXPECT_FALSE(MakeDirectories(u""));

  // RemoveDirectory removes only an empty directory and gives ENOTEMPTY otherwise.
  EXPECT_FALSE(RemoveDirectory(tree / u"a/b"));  // not empty
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOTEMPTY));
  EXPECT_TRUE(RemoveDirectory(tree / u"a/b/c"));
  EXPECT_FALSE(DirectoryExists(tree / u"a/b/c"));
}

// Only an absolute TMPDIR is used, folded lexically, with a trailing slash dropped unless it is
// the root. Unset, empty or relative values give "/tmp".
TEST(Files, TempDirectoryTakesAnAbsoluteTmpdirOnly) {
  const std::optional<std::u16string> saved = GetEnvironmentVariable(u"TMPDIR");
  const struct {
    std::optional<std::u16string> Tmpdir;
    std::u16string Expected;
  } cases[] = {
      {std::nullopt, u"/tmp"},
      {u"", u"/tmp"},
      {u"relative/dir", u"/tmp"},
      {u"/var/tmp/", u"/var/tmp"},
      {u"/x//y/../z", u"/x/z"},
      {u"/", u"/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tmpdir ? ToUtf8(*c.Tmpdir) : "unset");
    if (c.Tmpdir)
      ASSERT_TRUE(SetEnvironmentVariable(u"TMPDIR", *c.Tmpdir));
    else
      ASSERT_TRUE(UnsetEnvironmentVariable(u"TMPDIR"));
    EXPECT_EQ(TempDirectory(), c.Expected);
  }
  // TMPDIR is process-wide, so its earlier value, or its absence, is restored for later tests.
  if (saved)
    SetEnvironmentVariable(u"TMPDIR", *saved);
  else
    UnsetEnvironmentVariable(u"TMPDIR");
}

TEST(Files, CurrentDirectoryIsTheProcessOne) {
  // The result must match std::filesystem::current_path exactly, converted from UTF-8.
  EXPECT_EQ(CurrentDirectory(), FromUtf8(fs::current_path().string()));
}

}  // namespace
