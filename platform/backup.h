// Taking files from their names and putting them back afterwards, each kept
// meanwhile in a backup that this process alone can reach.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace platform {

// The last error of a name that is taken.
inline constexpr Cardinal ErrorAlreadyExists = EEXIST;

// A directory this process created itself, mode 0700.  Everything done in
// it goes through its descriptor, so that another process cannot swap it
// for a link or a directory of its own.  Closing it removes nothing.
class TOwnDirectory {
 public:
  // Creates the directory exclusively; its parent must exist.  Fails (last
  // error) with EEXIST when anything, a link included, has the name.
  static std::optional<TOwnDirectory> Create(const std::u16string& path);

  TOwnDirectory(TOwnDirectory&& other) noexcept;
  TOwnDirectory& operator=(TOwnDirectory&& other) noexcept;
  ~TOwnDirectory();

  const std::u16string& Path() const { return FPath; }

  // Removes the entries in it that are not directories, then the directory
  // itself when its name still reaches it.  False (last error) when it
  // remains.
  bool Remove() const;

 private:
  friend class TBackupSet;
  friend class TFileBackup;
  TOwnDirectory(int parent, int fd, std::u16string path, std::string leaf)
      : FParent(parent), FFd(fd), FPath(std::move(path)), FLeaf(std::move(leaf)) {}
  void Close();

  int FParent = -1;
  int FFd = -1;
  std::u16string FPath;
  std::string FLeaf;
};

enum class TBackupResult {
  Done,              // the file has left its name and lies in its backup
  SourceUnreadable,  // no regular file or link, or it cannot be read: untouched
  NotDeletable,      // its name cannot be removed (a folder this user may not
                     // write, an immutable file): untouched
  BackupFailed,      // no backup could be made whole (no space, I/O): untouched
};

enum class TRestoreResult {
  Restored,
  NameTaken,   // another file has the name; it is left alone
  Failed,      // the name is still free
  Incomplete,  // the file is back, but without an extended attribute
};

// The backups of one run: the backup directory, the folders of the files
// (each opened once and used through its descriptor until the end, so that
// a folder swapped meanwhile cannot redirect a deletion or a restore), and
// a record of the files' names in the backup directory, so that the files
// of a run that was killed can be found and put back.
class TBackupSet {
 public:
  // recordName: the record's name inside the directory, which must outlive
  // the set.  Raises the soft limit of open descriptors to the hard one
  // while it lives: each folder holds one.  Two more are kept in reserve
  // from the start and given up at the first restore, so that a copy can
  // be put back however many the backups took.
  TBackupSet(const TOwnDirectory& directory, std::u16string recordName);
  ~TBackupSet();
  TBackupSet(const TBackupSet&) = delete;
  TBackupSet& operator=(const TBackupSet&) = delete;

  // Flushes the folders that files were put back into, then removes the
  // folders made next to files that are empty again and, when no backup is
  // kept, the record and the backup directory.  Once only.
  void Finish();
  bool AnyKept() const { return FKept > 0; }

 private:
  friend class TFileBackup;
  struct TFolder;

  TFolder* FolderOf(const std::string& path);
  int AsideDirectory(TFolder& folder);
  void RemoveAsideIfEmpty(TFolder& folder);
  // A file moved into the folder beside it is back: once the last one is,
  // that folder goes at once and gives back the room it took.
  void ReturnedFromAside(TFolder& folder);
  void ReleaseReserve();
  bool Record(const std::string& backupPath, const std::string& original);

  const TOwnDirectory& FDirectory;
  std::string FRecordName;
  std::string FDirectoryPath;  // as the system names it, for the record
  std::uint64_t FDirectoryDevice = 0;
  std::vector<std::unique_ptr<TFolder>> FFolders;
  int FRecord = -1;
  int FReserve[2] = {-1, -1};
  unsigned FKept = 0;
  bool FFinished = false;
  std::uint64_t FOpenLimit = 0;  // the soft limit before; 0: unchanged
};

// One listed file or link and its backup.  Where the backup directory lies
// on the file's own file system the file itself is moved there, and comes
// back as the very same file; else it is moved into a folder of this
// process's own made next to it (".~chkdel<pid>").  Only where neither can
// be done is it copied: hole by hole, with owner and group (where
// permitted), extended attributes, mode and times, as an unnamed file that
// is named only when whole.  A restore never replaces a file that took the
// name meanwhile, and allocates nothing.
class TFileBackup {
 public:
  // name: the backup's name, in the backup directory or the folder beside.
  TFileBackup(TBackupSet& set, std::u16string name);

  // Backs the file up and takes it from its name; the last error tells why
  // it failed.  The record names the backup before the file leaves its name.
  TBackupResult BackUpAndDelete(const std::u16string& source);
  // Whether anything has the file's name now.
  bool SourceNameTaken() const;
  // Puts the file back under its name, never replacing one that took it.  A
  // backup that was not put back is kept.
  TRestoreResult Restore();
  // Keeps the backup without putting the file back.
  void Keep();

  // Taken from its name, and neither put back nor kept yet.
  bool Deleted() const { return FState == TState::Deleted; }
  const std::u16string& Source() const { return FSource; }
  // Where the backup lies.
  const std::u16string& Path() const { return FPath; }
  // Why the last step failed (an errno value), and what it was setting
  // when it was an extended attribute (else empty).
  Cardinal Error() const { return FError; }
  const std::string& FailedAttribute() const;

 private:
  enum class TState : unsigned char { Ready, Deleted, Restored, Kept };
  enum class TKind : unsigned char { Moved, Copied, LinkCopied };
  struct TMeta {
    std::uint32_t Uid = 0, Gid = 0, Mode = 0;
    std::int64_t AccessSec = 0, AccessNsec = 0, ModifySec = 0, ModifyNsec = 0;
    std::uint64_t Device = 0, Inode = 0, Size = 0;
  };

  TBackupResult Fail(TBackupResult result, int error);
  std::optional<TBackupResult> MoveInto(int where, std::u16string path, const std::string& systemPath,
                                        const std::string& original);
  TBackupResult CopyIntoBackupDirectory(int source, const std::string& original);
  bool Record(const std::string& backupPath, const std::string& original);
  TRestoreResult RestoreMoved();
  TRestoreResult RestoreCopied();
  TRestoreResult RestoreLink();
  void Discard();

  TBackupSet* FSet;
  TBackupSet::TFolder* FFolder = nullptr;
  std::string FName;
  std::string FLeaf;
  std::u16string FSource;
  std::u16string FPath;
  int FWhere = -1;  // the directory that holds the backup (not owned)
  TState FState = TState::Ready;
  TKind FKind = TKind::Moved;
  Cardinal FError = 0;
  int FFailedAttribute = -1;
  TMeta FMeta;
  std::string FLinkTarget;
  std::string FRecorded;  // the backup's path the record names last
  std::vector<std::pair<std::string, std::string>> FXattrs;
};

}  // namespace platform
