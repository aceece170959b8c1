#include "platform/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/descriptor_io.h"
#include "platform/fault_seam.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/os_name.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::atomic<unsigned> TempNameCounter{0};

// Every call that changes a file system, or reads a file being backed up,
// asks the fault seam first.
namespace sys {

int MakeDirectory(int dir, const char* name) {
  return FaultAt(TFaultPoint::MakeDirectory) ? -1 : ::mkdirat(dir, name, 0700);
}
int Create(int dir, const char* name, int flags) {
  return FaultAt(TFaultPoint::Create) ? -1 : ::openat(dir, name, flags | O_CLOEXEC, 0600);
}
int Symlink(const char* target, int dir, const char* name) {
  return FaultAt(TFaultPoint::Create) ? -1 : ::symlinkat(target, dir, name);
}
int Link(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return FaultAt(TFaultPoint::Link) ? -1 : ::linkat(fromDir, from, toDir, to, flags);
}
int Rename(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return FaultAt(TFaultPoint::Rename) ? -1 : ::renameat2(fromDir, from, toDir, to, flags);
}
int Unlink(int dir, const char* name, int flags) {
  return FaultAt(TFaultPoint::Unlink) ? -1 : ::unlinkat(dir, name, flags);
}
ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t at) {
  return FaultAt(TFaultPoint::Read) ? -1 : ::pread(fd, buffer, size, at);
}
int Sync(int fd) { return FaultAt(TFaultPoint::Sync) ? -1 : ::fsync(fd); }
int DataSync(int fd) { return FaultAt(TFaultPoint::Sync) ? -1 : ::fdatasync(fd); }
int SetAttribute(int fd, const std::string& name, const std::string& value) {
  return FaultAt(TFaultPoint::AttributeSet) ? -1 : ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
}
int SetOwner(int fd, std::uint32_t uid, std::uint32_t gid) {
  return FaultAt(TFaultPoint::AttributeSet) ? -1 : ::fchown(fd, uid, gid);
}
int SetMode(int fd, mode_t mode) { return FaultAt(TFaultPoint::AttributeSet) ? -1 : ::fchmod(fd, mode); }
int SetTimes(int fd, const struct timespec times[2]) {
  return FaultAt(TFaultPoint::AttributeSet) ? -1 : ::futimens(fd, times);
}

}  // namespace sys

// Keeps errno across clean-up calls.
class TErrnoKeeper {
 public:
  TErrnoKeeper() : FErrno(errno) {}
  ~TErrnoKeeper() { errno = FErrno; }

 private:
  int FErrno;
};

// The directory part and the last name of a path: "/" for a name right
// below the root, "." for a name without "/".
void SplitPath(const std::string& path, std::string& dir, std::string& leaf) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    leaf = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
}

bool SameFile(const struct stat& a, std::uint64_t device, std::uint64_t inode) {
  return a.st_dev == device && a.st_ino == inode;
}

// Errors of a move or a new entry that a deletion would meet as well: the
// file's name cannot be removed by this user.
bool DeletionRefused(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == ENOENT ||
         error == ENOTDIR;
}

// Errors of this process running short (descriptors, memory), which say
// nothing about the file.
bool ShortOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// A short name for a file of this process's own, written into `name`
// without allocating: it fits wherever the file's own name fits.
void TempName(char (&name)[48]) {
  ::snprintf(name, sizeof name, ".~chkdel%d.%u", static_cast<int>(::getpid()), TempNameCounter.fetch_add(1));
}

// The name the system gives an open directory, or `fallback`.
std::string PathOfDescriptor(int fd, const std::string& fallback) {
  char link[32];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string target;
  return ReadLinkAt(AT_FDCWD, link, target) ? target : fallback;
}

// A directory of this process's own, mode 0700, made exclusively in the
// directory `parent`; its descriptor, or -1 (errno) when it cannot be made
// or its name was swapped for another's at once.
int MakeOwnDirectoryAt(int parent, const char* leaf) {
  if (sys::MakeDirectory(parent, leaf) != 0) return -1;
  TFd fd(::openat(parent, leaf, DirectoryFlags | O_NOFOLLOW));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    // Not left behind empty (no descriptor was free, say).
    const TErrnoKeeper keep;
    if (!fd.Valid()) ::unlinkat(parent, leaf, AT_REMOVEDIR);
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    errno = EEXIST;
    return -1;
  }
  ::fchmod(fd.Get(), 0700);  // whatever the creation mask left
  return fd.Release();
}

// Gives the entry `temp` the name `leaf` unless something has it: never
// replaces.  Where the file system has no exclusive rename, a hard link
// does the same.
bool TakeName(int dir, const char* temp, const char* leaf) {
  if (sys::Rename(dir, temp, dir, leaf, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (sys::Link(dir, temp, dir, leaf, 0) != 0) return false;
  ::unlinkat(dir, temp, 0);
  return true;
}

// Names an unnamed file (O_TMPFILE) in the directory; fails with EEXIST
// when the name is taken.
bool LinkUnnamed(int fd, int dir, const char* leaf) {
  char proc[32];
  ::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (sys::Link(AT_FDCWD, proc, dir, leaf, AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc: the descriptor itself, where this user may.
  return errno == ENOENT && sys::Link(fd, "", dir, leaf, AT_EMPTY_PATH) == 0;
}

bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// A new file in the directory for a copy: unnamed where the file system has
// such files (so that nothing half-written ever has a name), else named
// `temp` (which then holds that name).  -1 (errno) when neither is made.
int CreateForCopy(int dir, char (&temp)[48]) {
  temp[0] = '\0';
  const int fd = sys::Create(dir, ".", O_TMPFILE | O_RDWR);
  if (fd >= 0 || !UnnamedFilesUnsupported(errno)) return fd;
  TempName(temp);
  return sys::Create(dir, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
}

// Gives the copy in `fd` (made by CreateForCopy) the name `leaf`.
bool NameCopy(int fd, int dir, const char* temp, const char* leaf) {
  return temp[0] == '\0' ? LinkUnnamed(fd, dir, leaf) : TakeName(dir, temp, leaf);
}

// Copies the data of `in` (of `size` bytes) to the same offsets of the new,
// empty `out`, passing over holes, and gives `out` that size: a sparse file
// stays sparse.  On failure readFailed tells whether reading failed.
bool CopyData(int in, int out, std::uint64_t size, bool& readFailed) {
  readFailed = false;
  char buffer[64 * 1024];
  const auto end = static_cast<off_t>(size);
  bool holesKnown = true;
  for (off_t at = 0; at < end;) {
    off_t data = at, hole = end;
    if (holesKnown) {
      data = ::lseek(in, at, SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;  // a hole up to the end
      if (data < 0) {
        holesKnown = false;  // no hole is known here: all of it is data
        data = at;
      } else {
        hole = std::min(::lseek(in, data, SEEK_HOLE), end);
        if (hole < 0) hole = end;
      }
    }
    if (data >= end) break;
    if (::lseek(out, data, SEEK_SET) < 0) return false;
    for (off_t pos = data; pos < hole;) {
      const std::size_t want = std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(hole - pos));
      const ssize_t n = sys::ReadAt(in, buffer, want, pos);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Shorter than it was: what was read is no copy of it.
        if (n == 0) errno = EIO;
        readFailed = true;
        return false;
      }
      if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) return false;
      pos += n;
    }
    at = hole;
  }
  return ::ftruncate(out, end) == 0;
}

std::string Escaped(const std::string& name) {
  std::string text;
  for (const char c : name) {
    if (c == '\\' || c == '\t' || c == '\n') {
      char escape[8];
      ::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
      text += escape;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- TOwnDirectory

std::optional<TOwnDirectory> TOwnDirectory::Create(const std::u16string& path) {
  std::string name;
  if (!ToOsName(path, name)) return std::nullopt;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::string dir, leaf;
  SplitPath(name, dir, leaf);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    SetLastError(EINVAL);
    return std::nullopt;
  }
  TFd parent(::open(dir.c_str(), DirectoryFlags));
  const int fd = parent.Valid() ? MakeOwnDirectoryAt(parent.Get(), leaf.c_str()) : -1;
  if (fd < 0) {
    FailWithErrno();
    return std::nullopt;
  }
  const int parentFd = parent.Release();
  return TOwnDirectory(parentFd, fd, path, leaf);
}

TOwnDirectory::TOwnDirectory(TOwnDirectory&& other) noexcept
    : FParent(std::exchange(other.FParent, -1)),
      FFd(std::exchange(other.FFd, -1)),
      FPath(std::move(other.FPath)),
      FLeaf(std::move(other.FLeaf)) {}

TOwnDirectory& TOwnDirectory::operator=(TOwnDirectory&& other) noexcept {
  if (this != &other) {
    Close();
    FParent = std::exchange(other.FParent, -1);
    FFd = std::exchange(other.FFd, -1);
    FPath = std::move(other.FPath);
    FLeaf = std::move(other.FLeaf);
  }
  return *this;
}

TOwnDirectory::~TOwnDirectory() { Close(); }

void TOwnDirectory::Close() {
  if (FFd >= 0) CloseDescriptor(FFd);
  if (FParent >= 0) CloseDescriptor(FParent);
  FFd = FParent = -1;
}

bool TOwnDirectory::Remove() const {
  struct stat own;
  if (FFd < 0 || ::fstat(FFd, &own) != 0) return FailWithErrno();
  const int listFd = ::openat(FFd, ".", DirectoryFlags);
  if (listFd < 0) return FailWithErrno();
  if (DIR* dir = ::fdopendir(listFd)) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view entryName(entry->d_name);
      if (entryName == "." || entryName == "..") continue;
      struct stat st;
      if (::fstatat(FFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        sys::Unlink(FFd, entry->d_name, 0);
    }
    ::closedir(dir);
  } else {
    CloseDescriptor(listFd);
  }
  struct stat named;
  if (::fstatat(FParent, FLeaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno();
  if (!SameFile(named, own.st_dev, own.st_ino)) {
    SetLastError(ESTALE);
    return false;
  }
  return sys::Unlink(FParent, FLeaf.c_str(), AT_REMOVEDIR) == 0 || FailWithErrno();
}

// ---------------------------------------------------------------- TBackupSet

struct TBackupSet::TFolder {
  TFd Fd;  // O_PATH where the folder may be searched and written, not read
  std::uint64_t Device = 0, Inode = 0;
  std::string Path;  // as the system names it, for the record
  TFd Aside;         // a folder of this process's own inside it, once needed
  std::string AsideName;
  std::uint64_t AsideDevice = 0, AsideInode = 0;
  unsigned AsideHeld = 0;  // files in the folder beside it
  bool Refilled = false;  // a file was put back into it
};

TBackupSet::TBackupSet(const TOwnDirectory& directory, std::u16string recordName)
    : FDirectory(directory), FRecordName(ToUtf8(recordName)) {
  FDirectoryPath = PathOfDescriptor(directory.FFd, ToUtf8(directory.Path()));
  struct stat st;
  if (::fstat(directory.FFd, &st) == 0) FDirectoryDevice = st.st_dev;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    const rlim_t previous = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) FOpenLimit = previous;
  }
  // A restored copy needs two at once: its backup and the new file.
  for (int& spare : FReserve) spare = ::fcntl(directory.FFd, F_DUPFD_CLOEXEC, 0);
}

TBackupSet::~TBackupSet() {
  ReleaseReserve();
  FFolders.clear();
  if (FRecord >= 0) CloseDescriptor(FRecord);
  rlimit limit{};
  if (FOpenLimit != 0 && ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = FOpenLimit;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

TBackupSet::TFolder* TBackupSet::FolderOf(const std::string& path) {
  TFd fd(::open(path.c_str(), DirectoryFlags));
  if (!fd.Valid() && errno == EACCES) fd.Reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return nullptr;
  for (const auto& folder : FFolders)
    if (folder->Device == st.st_dev && folder->Inode == st.st_ino) return folder.get();
  auto folder = std::make_unique<TFolder>();
  folder->Device = st.st_dev;
  folder->Inode = st.st_ino;
  folder->Path = PathOfDescriptor(fd.Get(), ToUtf8(AbsolutePath(FromUtf8(path))));
  folder->Fd.Reset(fd.Release());
  FFolders.push_back(std::move(folder));
  return FFolders.back().get();
}

int TBackupSet::AsideDirectory(TFolder& folder) {
  if (folder.Aside.Valid()) return folder.Aside.Get();
  char name[48];
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    if (attempt == 0)
      ::snprintf(name, sizeof name, ".~chkdel%d", static_cast<int>(::getpid()));
    else
      ::snprintf(name, sizeof name, ".~chkdel%d.%u", static_cast<int>(::getpid()), attempt);
    const int fd = MakeOwnDirectoryAt(folder.Fd.Get(), name);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    folder.Aside.Reset(fd);
    struct stat st;
    if (::fstat(fd, &st) == 0) folder.AsideDevice = st.st_dev, folder.AsideInode = st.st_ino;
    folder.AsideName = name;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void TBackupSet::ReleaseReserve() {
  for (int& spare : FReserve)
    if (spare >= 0) CloseDescriptor(std::exchange(spare, -1));
}

void TBackupSet::ReturnedFromAside(TFolder& folder) {
  if (folder.AsideHeld == 0 || --folder.AsideHeld > 0) return;
  // The file's name on disk before the folder that held it goes.
  (void)sys::Sync(folder.Fd.Get());
  RemoveAsideIfEmpty(folder);
}

void TBackupSet::RemoveAsideIfEmpty(TFolder& folder) {
  struct stat named;
  if (folder.Aside.Valid() &&
      ::fstatat(folder.Fd.Get(), folder.AsideName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(named, folder.AsideDevice, folder.AsideInode) &&
      sys::Unlink(folder.Fd.Get(), folder.AsideName.c_str(), AT_REMOVEDIR) == 0)  // fails while it holds a backup
    folder.Aside.Reset(-1);
}

bool TBackupSet::Record(const std::string& backupPath, const std::string& original) {
  const std::string line = Escaped(backupPath) + "\t" + Escaped(original) + "\n";
  if (FRecord < 0) {
    const int fd = sys::Create(FDirectory.FFd, FRecordName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
    if (fd < 0) return false;
    FRecord = fd;
    if (sys::Sync(FDirectory.FFd) != 0) return false;
  }
  return WriteAll(FRecord, line.data(), line.size()) && sys::DataSync(FRecord) == 0;
}

void TBackupSet::Finish() {
  if (FFinished) return;
  FFinished = true;
  // On disk before the record goes: a power loss must not leave a file
  // neither at its name nor listed.
  for (const auto& folder : FFolders)
    if (folder->Refilled) (void)sys::Sync(folder->Fd.Get());
  for (const auto& folder : FFolders) RemoveAsideIfEmpty(*folder);
  if (FKept > 0) return;
  if (FRecord >= 0) CloseDescriptor(std::exchange(FRecord, -1));
  FDirectory.Remove();
}

// ---------------------------------------------------------------- TFileBackup

namespace {

// Gives a copy the file's owner and group (where permitted), its extended
// attributes, its mode (set-user-id and set-group-id only with its owner
// and group) and its times, in that order: a change of owner clears the
// set-id bits and capabilities, a mode without write permission keeps even
// the owner from setting attributes, and every change moves the times.
// False when the mode or the times could not be set; an attribute that
// could not be set is told by its index in failedAttribute.
bool GiveMetadata(int fd, const std::uint32_t uid, const std::uint32_t gid, const std::uint32_t modeBits,
                  const struct timespec times[2],
                  const std::vector<std::pair<std::string, std::string>>& attributes, int& failedAttribute,
                  int& attributeError) {
  failedAttribute = -1;
  (void)sys::SetOwner(fd, uid, gid);
  struct stat st;
  const bool ownerKept = ::fstat(fd, &st) == 0 && st.st_uid == uid && st.st_gid == gid;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (sys::SetAttribute(fd, attributes[i].first, attributes[i].second) == 0 || failedAttribute >= 0) continue;
    failedAttribute = static_cast<int>(i);
    attributeError = errno;
  }
  mode_t mode = modeBits & 07777;
  if (!ownerKept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  return sys::SetMode(fd, mode) == 0 && sys::SetTimes(fd, times) == 0;
}

std::vector<std::pair<std::string, std::string>> AttributesOf(int fd) {
  std::vector<std::pair<std::string, std::string>> attributes;
  const ssize_t listSize = ::flistxattr(fd, nullptr, 0);
  if (listSize <= 0) return attributes;
  std::string names(static_cast<std::size_t>(listSize), '\0');
  const ssize_t got = ::flistxattr(fd, names.data(), names.size());
  for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
    const std::string attribute(names.c_str() + at);
    at += attribute.size() + 1;
    const ssize_t valueSize = ::fgetxattr(fd, attribute.c_str(), nullptr, 0);
    if (valueSize < 0) continue;
    std::string value(static_cast<std::size_t>(valueSize), '\0');
    const ssize_t read = ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
    if (read < 0) continue;
    value.resize(static_cast<std::size_t>(read));
    attributes.emplace_back(attribute, value);
  }
  return attributes;
}

}  // namespace

TFileBackup::TFileBackup(TBackupSet& set, std::u16string name) : FSet(&set), FName(ToUtf8(name)) {}

const std::string& TFileBackup::FailedAttribute() const {
  static const std::string none;
  return FFailedAttribute >= 0 ? FXattrs[static_cast<std::size_t>(FFailedAttribute)].first : none;
}

TBackupResult TFileBackup::Fail(TBackupResult result, int error) {
  FError = static_cast<Cardinal>(error);
  SetLastError(FError);
  return result;
}

TBackupResult TFileBackup::BackUpAndDelete(const std::u16string& source) {
  FSource = source;
  std::string name, dir;
  if (!ToOsName(source, name)) return Fail(TBackupResult::SourceUnreadable, EINVAL);
  SplitPath(name, dir, FLeaf);
  if (FLeaf.empty() || FLeaf == "." || FLeaf == "..") return Fail(TBackupResult::SourceUnreadable, EINVAL);
  // Where a failure before a place is chosen names it: the first place tried.
  FPath = FSet->FDirectory.Path() + u"/" + FromUtf8(FName);
  FFolder = FSet->FolderOf(dir);
  if (FFolder == nullptr)
    return Fail(ShortOfResources(errno) ? TBackupResult::BackupFailed : TBackupResult::SourceUnreadable, errno);
  struct stat st;
  if (::fstatat(FFolder->Fd.Get(), FLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(TBackupResult::SourceUnreadable, errno);
  TFd file;
  if (S_ISREG(st.st_mode)) {
    // Read as a copy would read it: a file this user cannot read cannot be
    // backed up, wherever its backup goes.
    file.Reset(::openat(FFolder->Fd.Get(), FLeaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.Valid() || ::fstat(file.Get(), &st) != 0)
      return Fail(ShortOfResources(errno) ? TBackupResult::BackupFailed : TBackupResult::SourceUnreadable, errno);
    if (!S_ISREG(st.st_mode)) return Fail(TBackupResult::SourceUnreadable, ESTALE);
  } else if (!S_ISLNK(st.st_mode)) {
    return Fail(TBackupResult::SourceUnreadable, EINVAL);
  }
  FMeta = {static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid),
           static_cast<std::uint32_t>(st.st_mode), st.st_atim.tv_sec, st.st_atim.tv_nsec,
           st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_dev, st.st_ino,
           static_cast<std::uint64_t>(st.st_size)};

  // The file itself, into the backup directory where that lies on its file
  // system, else into a folder of this process's own beside it.
  const std::string original = FFolder->Path + "/" + FLeaf;
  if (st.st_dev == FSet->FDirectoryDevice) {
    if (auto result = MoveInto(FSet->FDirectory.FFd, FSet->FDirectory.Path() + u"/" + FromUtf8(FName),
                               FSet->FDirectoryPath + "/" + FName, original))
      return *result;
  }
  const int aside = FSet->AsideDirectory(*FFolder);
  if (aside >= 0) {
    const std::u16string given = FromUtf8(dir == "/" ? "" : dir);
    if (auto result = MoveInto(aside, given + u"/" + FromUtf8(FFolder->AsideName + "/" + FName),
                               FFolder->Path + "/" + FFolder->AsideName + "/" + FName, original))
      return *result;
    FSet->RemoveAsideIfEmpty(*FFolder);  // nothing of ours stays beside the file for nothing
  } else if (DeletionRefused(errno)) {
    return Fail(TBackupResult::NotDeletable, errno);
  }
  // Nowhere to move it: a copy in the backup directory.
  return CopyIntoBackupDirectory(file.Get(), original);
}

std::optional<TBackupResult> TFileBackup::MoveInto(int where, std::u16string path, const std::string& systemPath,
                                                   const std::string& original) {
  FWhere = where;
  FPath = std::move(path);
  FKind = TKind::Moved;
  if (!Record(systemPath, original)) return Fail(TBackupResult::BackupFailed, errno);
  if (!FaultAt(TFaultPoint::Deletion)) {
    int moved = sys::Rename(FFolder->Fd.Get(), FLeaf.c_str(), where, FName.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP))
      moved = sys::Rename(FFolder->Fd.Get(), FLeaf.c_str(), where, FName.c_str(), 0);
    if (moved == 0) {
      if (where == FFolder->Aside.Get()) ++FFolder->AsideHeld;
      FState = TState::Deleted;
      return TBackupResult::Done;
    }
  }
  if (DeletionRefused(errno)) return Fail(TBackupResult::NotDeletable, errno);
  return std::nullopt;  // not here (another file system, no space): elsewhere
}

TBackupResult TFileBackup::CopyIntoBackupDirectory(int source, const std::string& original) {
  const int dir = FSet->FDirectory.FFd;
  FWhere = dir;
  FPath = FSet->FDirectory.Path() + u"/" + FromUtf8(FName);
  const struct timespec times[2] = {{FMeta.AccessSec, FMeta.AccessNsec}, {FMeta.ModifySec, FMeta.ModifyNsec}};
  if (source < 0) {
    FKind = TKind::LinkCopied;
    if (!ReadLinkAt(FFolder->Fd.Get(), FLeaf.c_str(), FLinkTarget)) return Fail(TBackupResult::SourceUnreadable, errno);
    if (sys::Symlink(FLinkTarget.c_str(), dir, FName.c_str()) != 0) return Fail(TBackupResult::BackupFailed, errno);
    (void)::fchownat(dir, FName.c_str(), FMeta.Uid, FMeta.Gid, AT_SYMLINK_NOFOLLOW);
    (void)::utimensat(dir, FName.c_str(), times, AT_SYMLINK_NOFOLLOW);
  } else {
    FKind = TKind::Copied;
    FXattrs = AttributesOf(source);
    char temp[48];
    TFd out(CreateForCopy(dir, temp));
    if (!out.Valid()) return Fail(TBackupResult::BackupFailed, errno);
    bool readFailed = false;
    int failedAttribute = -1, attributeError = 0;
    struct stat after;
    // The backup is as exact as the restore, so that a kept one serves.
    bool whole = CopyData(source, out.Get(), FMeta.Size, readFailed);
    if (whole && (::fstat(source, &after) != 0 || static_cast<std::uint64_t>(after.st_size) != FMeta.Size ||
                  after.st_mtim.tv_sec != FMeta.ModifySec || after.st_mtim.tv_nsec != FMeta.ModifyNsec)) {
      // Changed while it was read: what was read is no copy of it.
      whole = false;
      readFailed = true;
      errno = EIO;
    }
    whole = whole && GiveMetadata(out.Get(), FMeta.Uid, FMeta.Gid, FMeta.Mode, times, FXattrs, failedAttribute,
                                  attributeError) &&
            sys::Sync(out.Get()) == 0 && NameCopy(out.Get(), dir, temp, FName.c_str());
    if (!whole) {
      const int error = errno;
      if (temp[0] != '\0') ::unlinkat(dir, temp, 0);
      return Fail(readFailed ? TBackupResult::SourceUnreadable : TBackupResult::BackupFailed, error);
    }
  }
  if (sys::Sync(dir) != 0 || !Record(FSet->FDirectoryPath + "/" + FName, original)) {
    const int error = errno;
    Discard();
    return Fail(TBackupResult::BackupFailed, error);
  }
  // Deleted only while its name still reaches what was copied.
  struct stat now;
  if (::fstatat(FFolder->Fd.Get(), FLeaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(now, FMeta.Device, FMeta.Inode)) {
    Discard();
    return Fail(TBackupResult::SourceUnreadable, ESTALE);
  }
  if (FaultAt(TFaultPoint::Deletion) || sys::Unlink(FFolder->Fd.Get(), FLeaf.c_str(), 0) != 0) {
    const int error = errno;
    Discard();
    return Fail(TBackupResult::NotDeletable, error);
  }
  FState = TState::Deleted;
  return TBackupResult::Done;
}

bool TFileBackup::Record(const std::string& backupPath, const std::string& original) {
  if (backupPath == FRecorded) return true;  // a place tried before
  if (!FSet->Record(backupPath, original)) return false;
  FRecorded = backupPath;
  return true;
}

bool TFileBackup::SourceNameTaken() const {
  (void)FaultAt(TFaultPoint::NameCheck);  // a test may stop here and take the name
  struct stat st;
  return FFolder != nullptr && ::fstatat(FFolder->Fd.Get(), FLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void TFileBackup::Keep() {
  if (FState == TState::Kept) return;
  FState = TState::Kept;
  ++FSet->FKept;
}

TRestoreResult TFileBackup::Restore() {
  if (FState != TState::Deleted) return FState == TState::Restored ? TRestoreResult::Restored : TRestoreResult::Failed;
  FSet->ReleaseReserve();
  TRestoreResult result = TRestoreResult::Failed;
  if (!FaultAt(TFaultPoint::Restore)) {
    switch (FKind) {
      case TKind::Moved:
        result = RestoreMoved();
        break;
      case TKind::Copied:
        result = RestoreCopied();
        break;
      case TKind::LinkCopied:
        result = RestoreLink();
        break;
    }
  }
  if (result == TRestoreResult::Failed) FError = static_cast<Cardinal>(errno);
  if (result == TRestoreResult::Restored || result == TRestoreResult::Incomplete) FFolder->Refilled = true;
  if (result == TRestoreResult::Restored) {
    FState = TState::Restored;
    if (FKind == TKind::Moved && FWhere == FFolder->Aside.Get()) FSet->ReturnedFromAside(*FFolder);
  } else {
    Keep();
  }
  return result;
}

TRestoreResult TFileBackup::RestoreMoved() {
  const int folder = FFolder->Fd.Get();
  if (sys::Rename(FWhere, FName.c_str(), folder, FLeaf.c_str(), RENAME_NOREPLACE) == 0) return TRestoreResult::Restored;
  if (errno == EEXIST) return TRestoreResult::NameTaken;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return TRestoreResult::Failed;
  // No exclusive rename on this file system: a link fails too when the name
  // is taken.
  if (sys::Link(FWhere, FName.c_str(), folder, FLeaf.c_str(), 0) != 0)
    return errno == EEXIST ? TRestoreResult::NameTaken : TRestoreResult::Failed;
  (void)sys::Unlink(FWhere, FName.c_str(), 0);
  return TRestoreResult::Restored;
}

TRestoreResult TFileBackup::RestoreCopied() {
  const int folder = FFolder->Fd.Get();
  TFd in(::openat(FWhere, FName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.Valid()) return TRestoreResult::Failed;
  char temp[48];
  TFd out(CreateForCopy(folder, temp));
  if (!out.Valid()) return TRestoreResult::Failed;
  const struct timespec times[2] = {{FMeta.AccessSec, FMeta.AccessNsec}, {FMeta.ModifySec, FMeta.ModifyNsec}};
  bool readFailed = false;
  int attributeError = 0;
  const bool whole = CopyData(in.Get(), out.Get(), FMeta.Size, readFailed) &&
                     GiveMetadata(out.Get(), FMeta.Uid, FMeta.Gid, FMeta.Mode, times, FXattrs, FFailedAttribute,
                                  attributeError) &&
                     sys::Sync(out.Get()) == 0;
  if (!whole || !NameCopy(out.Get(), folder, temp, FLeaf.c_str())) {
    const bool taken = whole && errno == EEXIST;
    TErrnoKeeper keep;
    if (temp[0] != '\0') ::unlinkat(folder, temp, 0);
    return taken ? TRestoreResult::NameTaken : TRestoreResult::Failed;
  }
  // The name on disk before the backup goes.
  (void)sys::Sync(folder);
  if (FFailedAttribute >= 0) {
    FError = static_cast<Cardinal>(attributeError);
    return TRestoreResult::Incomplete;
  }
  Discard();
  return TRestoreResult::Restored;
}

TRestoreResult TFileBackup::RestoreLink() {
  const int folder = FFolder->Fd.Get();
  // A link is made whole in one step, under its own name.
  if (sys::Symlink(FLinkTarget.c_str(), folder, FLeaf.c_str()) != 0)
    return errno == EEXIST ? TRestoreResult::NameTaken : TRestoreResult::Failed;
  const struct timespec times[2] = {{FMeta.AccessSec, FMeta.AccessNsec}, {FMeta.ModifySec, FMeta.ModifyNsec}};
  (void)::fchownat(folder, FLeaf.c_str(), FMeta.Uid, FMeta.Gid, AT_SYMLINK_NOFOLLOW);
  (void)::utimensat(folder, FLeaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
  (void)sys::Sync(folder);
  Discard();
  return TRestoreResult::Restored;
}

void TFileBackup::Discard() { (void)sys::Unlink(FWhere, FName.c_str(), 0); }

}  // namespace platform
