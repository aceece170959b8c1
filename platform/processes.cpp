#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <unordered_set>
#include <utility>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/os_name.h"
#include "platform/text.h"

namespace platform {

namespace {

std::atomic<ScopedTerminationObserver::TObserver> TerminationObserver{nullptr};

std::u16string ProcEntry(Cardinal id, const char16_t* name) {
  return u"/proc/" + IntToStr(id) + u"/" + name;
}

template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The fields of /proc/PID/stat after the command name, which is in
// parentheses and may itself hold blanks and parentheses.
struct TStat {
  char State = 0;
  std::uint64_t StartTime = 0;
};

bool ParseStat(std::string_view text, TStat& stat) {
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) {
    SetLastError(EIO);
    return false;
  }
  // Field 3 (the state) follows ") "; field 22 is the start time.
  std::string_view rest(text);
  rest.remove_prefix(std::min(rest.size(), close + 2));
  for (int field = 3; field <= 22; ++field) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (field == 3 && !value.empty()) stat.State = value.front();
    if (field == 22) {
      if (!ParseNumber(value, stat.StartTime) || stat.StartTime == 0) break;
      return true;
    }
    rest.remove_prefix(std::min(rest.size(), end + 1));
  }
  SetLastError(EIO);
  return false;
}

// A process's stat record, from `name` in the directory `dir`: its /proc
// entry's "stat", or an absolute name.  The record is one line, which /proc
// gives in one read where there is room for it.
bool ReadStatAt(int dir, const char* name, TStat& stat) {
  const TFd file(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return FailWithErrno();
  char line[2048];
  ssize_t n;
  while ((n = ::read(file.Get(), line, sizeof line)) < 0 && errno == EINTR) {
  }
  if (n < 0) return FailWithErrno();
  return ParseStat(std::string_view(line, static_cast<std::size_t>(n)), stat);
}

bool ReadStat(Cardinal id, TStat& stat) {
  return ReadStatAt(AT_FDCWD, ToUtf8(ProcEntry(id, u"stat")).c_str(), stat);
}

bool IsStartedAt(Cardinal id, std::uint64_t startTime) {
  const std::uint64_t now = ProcessStartTime(id);
  if (now != 0 && (startTime == 0 || now == startTime)) return true;
  SetLastError(ESRCH);
  return false;
}

// Whether the id is that of a process rather than of one of its other
// threads (which /proc also answers for, though it does not list them).
bool LeadsItsProcess(Cardinal id) {
  std::string status;
  if (!ReadWholeFile(ProcEntry(id, u"status"), status)) {
    SetLastError(ESRCH);
    return false;
  }
  const std::size_t at = status.find("\nTgid:");
  if (at != std::string::npos) {
    std::string_view value(status);
    value.remove_prefix(at + 6);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    Cardinal tgid = 0;
    if (ParseNumber(value.substr(0, value.find('\n')), tgid) && tgid == id) return true;
  }
  SetLastError(EINVAL);
  return false;
}

// /proc writes a newline in a path as "\012"; no other character is escaped
// (a backslash stands for itself).  The decoded text, in `scratch` where it
// differs.
std::string_view DecodeMapsPath(std::string_view text, std::string& scratch) {
  if (text.find('\\') == std::string_view::npos) return text;
  scratch.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "\\012") == 0) {
      scratch += '\n';
      i += 3;
    } else {
      scratch += text[i];
    }
  }
  return scratch;
}

// The fields of one line of /proc/PID/maps that say which file it maps.
struct TMapsLine {
  std::string_view Addresses;  // "start-end"
  TFileIdentity Identity;
  std::string_view Path;       // as written, "\012" not yet decoded
};

// "start-end perms offset major:minor inode path", the path padded with
// blanks and possibly empty.  False for a line that maps no file: its path
// does not start with "/", or its inode is 0.
bool ParseMapsLine(std::string_view line, TMapsLine& fields) {
  const auto next = [&line]() {
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
  };
  fields.Addresses = next();
  next(), next();  // permissions, offset
  const std::string_view device = next();
  const std::string_view inode = next();
  line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  if (line.empty() || line.front() != '/') return false;
  const std::size_t colon = device.find(':');
  unsigned int major = 0, minor = 0;
  std::uint64_t inodeNumber = 0;
  if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), major, 16) ||
      !ParseNumber(device.substr(colon + 1), minor, 16) || !ParseNumber(inode, inodeNumber) ||
      inodeNumber == 0)
    return false;
  fields.Identity = {makedev(major, minor), inodeNumber};
  fields.Path = line;
  return true;
}

// The line that starts at `at`, which moves to the next one.
std::string_view NextLine(std::string_view text, std::size_t& at) {
  const std::size_t end = std::min(text.find('\n', at), text.size());
  const std::string_view line = text.substr(at, end - at);
  at = std::min(end + 1, text.size());
  return line;
}

// What names the file a line of /proc/PID/maps maps, as written: the line
// from its device field on (device, inode, path), since the address, mode
// and offset before it differ between the mappings of one file.  Empty for
// a line without a path, which starts at the line's first "/" (no field
// before it holds one).
std::string_view FileKey(std::string_view line) {
  const std::size_t slash = line.find('/');
  std::size_t start = 0;
  for (int field = 0; field < 3 && slash != std::string_view::npos; ++field) {
    start = line.find(' ', start);
    if (start >= slash) return {};
    ++start;
  }
  return slash == std::string_view::npos ? std::string_view() : line.substr(start);
}

// The next file-backed mapping of a /proc/PID/maps text from `at` on.  A
// library's mappings follow one another: a line that names the file of the
// one before (`previous`, as written; empty at the start) is passed over
// before anything of it is parsed.  Two files shown under one path (one
// mounted over the other's folder) have keys of their own.  The decoded
// path may lie in `scratch`.
bool NextMappingIn(std::string_view maps, std::size_t& at, std::string_view& previous, TMapping& mapping,
                   std::string& scratch) {
  while (at < maps.size()) {
    const std::string_view line = NextLine(maps, at);
    const std::string_view key = FileKey(line);
    if (key.empty() || key == previous) continue;
    previous = key;
    const std::string_view raw = key.substr(key.find('/'));
    TMapsLine fields;
    if (!ParseMapsLine(line, fields) || fields.Path.size() != raw.size()) continue;
    mapping.Identity = fields.Identity;
    mapping.Path = DecodeMapsPath(raw, scratch);
    return true;
  }
  return false;
}

// Through syscall(2): the C library's declarations are not usable from C++
// in every version that has them.
int PidFdOpen(Cardinal id) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0u)); }

int PidFdSendSignal(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0u));
}

// Whether a failed pidfd_open means that descriptors for processes are
// missing or refused here, rather than that the id names no process.
bool PidFdUnavailable(int error) { return error == ENOSYS || error == EPERM || error == EACCES; }

bool WaitForEnd(const TFd& process) {
  pollfd entry{process.Get(), POLLIN, 0};
  while (::poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return FailWithErrno();
  }
  return true;
}

// Without a descriptor for the process, its end shows in /proc: the entry
// goes, turns into a zombie, or belongs to a later process.
void WatchForEnd(Cardinal id, std::uint64_t startTime) {
  for (;;) {
    TStat stat;
    if (!ReadStat(id, stat) || stat.StartTime != startTime || stat.State == 'Z' ||
        stat.State == 'X')
      return;
    const timespec pause{0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// kill(2) after the same checks: the id may still be reused between the
// check and the signal.
bool TerminateWithoutPidFd(Cardinal id, std::uint64_t startTime, bool waitForEnd) {
  if (!LeadsItsProcess(id) || !IsStartedAt(id, startTime)) return false;
  const std::uint64_t started = startTime != 0 ? startTime : ProcessStartTime(id);
  if (::kill(static_cast<pid_t>(id), SIGKILL) != 0) return FailWithErrno();
  if (waitForEnd) WatchForEnd(id, started);
  return true;
}

bool ThreadCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetThreadCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

constexpr std::uint32_t KillBit = 1u << CAP_KILL;  // CAP_KILL is below 32

// stat(2) of a name, links followed, with the name in the OS's form.
bool StatName(const std::u16string& path, std::string& name, struct stat& st) {
  return ToOsName(path, name) && (::stat(name.c_str(), &st) == 0 || FailWithErrno());
}

}  // namespace

bool FileIdentity(const std::u16string& path, TFileIdentity& identity) {
  std::string name;
  struct stat st;
  if (!StatName(path, name, st)) return false;
  identity = {st.st_dev, st.st_ino};
  return true;
}

bool MappedFileIdentity(const std::u16string& path, TFileIdentity& identity) {
  std::string name;
  struct stat st;
  if (!StatName(path, name, st)) return false;
  identity = {st.st_dev, st.st_ino};
  if (!S_ISREG(st.st_mode)) return true;
  const TFd file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened;
  if (!file.Valid() || ::fstat(file.Get(), &opened) != 0 || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino)
    return true;
  void* const address = ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, file.Get(), 0);
  if (address == MAP_FAILED) return true;
  const std::unique_ptr<void, void (*)(void*)> mapping(address, [](void* at) { ::munmap(at, 1); });
  std::string maps;
  TMappedFile mapped;
  if (ReadWholeFile(u"/proc/self/maps", maps) && FindMappedFile(maps, address, mapped))
    identity = mapped.Identity;
  return true;
}

Cardinal CurrentProcessId() { return static_cast<Cardinal>(::getpid()); }

bool ListProcessIds(std::vector<Cardinal>& ids) {
  ids.clear();
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return FailWithErrno();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      ids.clear();
      return FailWithErrno();
    }
    Cardinal id = 0;
    if (ParseNumber(std::string_view(entry->d_name), id)) ids.push_back(id);
  }
  if (ids.empty()) {
    // /proc is there but is not the process file system.
    SetLastError(ENOENT);
    return false;
  }
  std::sort(ids.begin(), ids.end());
  return true;
}

std::uint64_t ProcessStartTime(Cardinal id) {
  TStat stat;
  return ReadStat(id, stat) ? stat.StartTime : 0;
}

bool ProcessHasEnded(Cardinal id, std::uint64_t startTime) {
  TStat stat;
  return !ReadStat(id, stat) || (startTime != 0 && stat.StartTime != startTime) || stat.State == 'Z' ||
         stat.State == 'X';
}

bool ReadProcessFiles(Cardinal id, TProcessFiles& files) {
  TProcessReader process;
  return process.Open(id) && process.ReadFiles(files);
}

std::vector<TMappedFile> ParseMappedFiles(std::string_view maps, std::u16string_view image) {
  std::vector<TMappedFile> files;
  const std::string imageBytes = ToUtf8(image);
  std::unordered_set<std::string_view> seen;
  std::string_view previous;
  std::string scratch;
  TMapping mapping;
  for (std::size_t at = 0; NextMappingIn(maps, at, previous, mapping, scratch);) {
    if (seen.insert(previous).second && mapping.Path != imageBytes)
      files.push_back({FromUtf8(mapping.Path), mapping.Identity});
  }
  return files;
}

bool FindMappedFile(std::string_view maps, const void* address, TMappedFile& file) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::string scratch;
  for (std::size_t at = 0; at < maps.size();) {
    TMapsLine fields;
    if (!ParseMapsLine(NextLine(maps, at), fields)) continue;
    const std::size_t dash = fields.Addresses.find('-');
    std::uintptr_t start = 0, end = 0;
    if (dash == std::string_view::npos || !ParseNumber(fields.Addresses.substr(0, dash), start, 16) ||
        !ParseNumber(fields.Addresses.substr(dash + 1), end, 16) || wanted < start || wanted >= end)
      continue;
    file = {FromUtf8(DecodeMapsPath(fields.Path, scratch)), fields.Identity};
    return true;
  }
  return false;
}

void TProcessReader::Close() {
  if (FDir >= 0) CloseDescriptor(FDir);
  FDir = -1;
  FSize = 0;
  FImage.clear();
}

bool TProcessReader::Open(Cardinal id) {
  Close();
  char name[24] = "/proc/";
  *std::to_chars(name + 6, name + sizeof name - 1, id).ptr = '\0';
  FDir = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FDir < 0) return FailWithErrno();
  // The image's link first, as bytes: a kernel thread has none (nor has a
  // zombie), and the cheapest way to learn that is to ask for it.
  if (!ReadLinkAt(FDir, "exe", FImage)) return FailWithErrno();
  const TFd maps(::openat(FDir, "maps", O_RDONLY | O_CLOEXEC));
  if (!maps.Valid()) return FailWithErrno();
  // /proc hands out a page or so per read, whatever the room.
  constexpr std::size_t Room = 8 * 1024;
  for (;;) {
    if (FBuffer.size() - FSize < Room) FBuffer.resize(std::max(FBuffer.size() * 2, 2 * Room));
    const ssize_t n = ::read(maps.Get(), FBuffer.data() + FSize, FBuffer.size() - FSize);
    if (n > 0) {
      FSize += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      FSize = 0;
      return FailWithErrno();
    }
  }
}

bool TProcessReader::NextMapping(std::size_t& at, TMapping& mapping) {
  if (at == 0) FPrevious = {};
  return NextMappingIn(std::string_view(FBuffer.data(), FSize), at, FPrevious, mapping, FScratch);
}

bool TProcessReader::ReadFiles(TProcessFiles& files, TProcessParts parts) const {
  files = {};
  if (parts.StartTime) {
    TStat stat;
    if (!ReadStatAt(FDir, "stat", stat)) return false;
    files.StartTime = stat.StartTime;
  }
  files.Image.Path = FromUtf8(FImage);
  const std::string_view maps(FBuffer.data(), FSize);
  if (parts.Modules) files.Modules = ParseMappedFiles(maps, files.Image.Path);
  if (!parts.ImageIdentity) return true;
  // The image's identity as its mapping shows it, as every other file's.
  std::string_view previous;
  std::string scratch;
  TMapping mapping;
  bool mapped = false;
  for (std::size_t at = 0; !mapped && NextMappingIn(maps, at, previous, mapping, scratch);)
    mapped = mapping.Path == FImage;
  struct stat st;
  if (mapped) {
    files.Image.Identity = mapping.Identity;
  } else if (::fstatat(FDir, "exe", &st, 0) == 0) {
    files.Image.Identity = {st.st_dev, st.st_ino};
  } else {
    return FailWithErrno();
  }
  return true;
}

bool TProcessReader::InOwnMountNamespace() const {
  struct stat own, other;
  return ::stat("/proc/self/ns/mnt", &own) == 0 && ::fstatat(FDir, "ns/mnt", &other, 0) == 0 &&
         own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

bool TerminateProcess(Cardinal id, std::uint64_t startTime, bool waitForEnd) {
  if (const auto observer = TerminationObserver.load()) observer(id, startTime);
  if (id == 0 || id >= 0x80000000u || id == CurrentProcessId()) {
    SetLastError(EINVAL);
    return false;
  }
  const TFd process(PidFdOpen(id));
  if (process.Get() < 0) {
    const int error = errno;
    if (PidFdUnavailable(error)) return TerminateWithoutPidFd(id, startTime, waitForEnd);
    // An id of a thread that does not lead its process: EINVAL, or ENOENT
    // from newer kernels.
    SetLastError(static_cast<Cardinal>(error == ENOENT ? EINVAL : error));
    return false;
  }
  // The descriptor holds the process that has the id now; the start time
  // tells whether that is still the one that was found.
  if (!IsStartedAt(id, startTime)) return false;
  if (PidFdSendSignal(process.Get(), SIGKILL) != 0) return FailWithErrno();
  return !waitForEnd || WaitForEnd(process);
}

ScopedTerminationObserver::ScopedTerminationObserver(TObserver observer)
    : FPrevious(TerminationObserver.exchange(observer)) {}

ScopedTerminationObserver::~ScopedTerminationObserver() { TerminationObserver.store(FPrevious); }

TKillCapability::TKillCapability() {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (!ThreadCapabilities(data)) return;
  if ((data[0].permitted & KillBit) == 0 || (data[0].effective & KillBit) != 0) return;
  data[0].effective |= KillBit;
  FRaised = SetThreadCapabilities(data);
}

TKillCapability::~TKillCapability() {
  if (!FRaised) return;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (!ThreadCapabilities(data)) return;
  data[0].effective &= ~KillBit;
  SetThreadCapabilities(data);
}

}  // namespace platform
