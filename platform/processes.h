// Running processes: their ids, images and mapped files, as /proc shows
// them, and their termination.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

// What two names of one file share: the device and inode behind them.
struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

// The identity of the file a name reaches, links followed.  False (last
// error) when there is no such file.
bool FileIdentity(const std::u16string& path, TFileIdentity& identity);

// The identity that /proc/PID/maps shows for the file a name reaches (links
// followed) once a process maps it.  Some file systems (subvolumes) give
// stat another device than the mapping shows, so a regular file is mapped
// here for a moment and the kernel's own answer read back; where it cannot
// be (not readable, not mappable, not a regular file), stat's.  False (last
// error) when there is no such file.
bool MappedFileIdentity(const std::u16string& path, TFileIdentity& identity);

// A file mapped into a process.  The path is the one /proc shows: every link
// resolved, and " (deleted)" appended once the name no longer reaches the
// mapped file (removed, or replaced by another file).
struct TMappedFile {
  std::u16string Path;
  TFileIdentity Identity;
};

// What the process search reads of one process.
struct TProcessFiles {
  std::uint64_t StartTime = 0;       // see ProcessStartTime
  TMappedFile Image;                 // the program file
  std::vector<TMappedFile> Modules;  // mapped files, first seen first, without the image
};

Cardinal CurrentProcessId();

// The ids of the running processes, ascending (the numeric entries of
// /proc).  False (last error) when /proc cannot be listed.
bool ListProcessIds(std::vector<Cardinal>& ids);

// When the process started, in clock ticks since boot (field 22 of
// /proc/PID/stat): with the id, it names one process, also after the id has
// been reused.  0 when the process is gone or cannot be read.
std::uint64_t ProcessStartTime(Cardinal id);

// Whether the process of the id that started at startTime (0: any) has
// ended: it is gone, a zombie, or its id belongs to a later process.
bool ProcessHasEnded(Cardinal id, std::uint64_t startTime);

// The image and the mapped files of a process.  False (last error) when it
// cannot be read (another user's, a kernel thread, a zombie) or ended or was
// replaced by another process of the same id while it was read.
bool ReadProcessFiles(Cardinal id, TProcessFiles& files);

// A file-backed mapping as /proc/PID/maps lists it, before anything is
// converted: the bytes of its path ("\012" decoded, " (deleted)" where /proc
// appends it) and its identity.
struct TMapping {
  std::string_view Path;
  TFileIdentity Identity;
};

// What TProcessReader::ReadFiles reads besides the image.
struct TProcessParts {
  bool StartTime = true;
  bool Modules = true;
  bool ImageIdentity = true;  // what a test of the program's own file needs
};

// Processes read one after another, each through one descriptor of its /proc
// entry, into one buffer that all of them reuse: a search decides on the
// bytes of a process's mappings before it reads or converts anything else.
class TProcessReader {
 public:
  TProcessReader() = default;
  ~TProcessReader() { Close(); }
  TProcessReader(const TProcessReader&) = delete;
  TProcessReader& operator=(const TProcessReader&) = delete;

  // Opens the process's /proc entry and reads the link to its image and its
  // mappings, as bytes.  False (last error) when they cannot be read: another
  // user's process, a kernel thread or a zombie (no image), one that is gone.
  bool Open(Cardinal id);
  // The next file-backed mapping (a path that starts with "/", an inode other
  // than 0) from `at` on; start with 0.  Lines of one file that follow one
  // another give it once.  The path lasts until the next call.
  bool NextMapping(std::size_t& at, TMapping& mapping);
  // The link to the image of the process opened last, as bytes.
  std::string_view Image() const { return FImage; }
  // What ReadProcessFiles gives, of the process opened last; of the parts
  // not asked for, nothing is read (a start time of 0, no modules).
  bool ReadFiles(TProcessFiles& files, TProcessParts parts = {}) const;
  // Whether the process opened last has this process's mount namespace, in
  // which the paths that /proc shows of its mappings name the files they name
  // here.  False also when that cannot be read.
  bool InOwnMountNamespace() const;

 private:
  void Close();

  int FDir = -1;                // /proc/PID
  std::string FImage;           // the link to its image
  std::vector<char> FBuffer;    // its maps in the first FSize bytes
  std::size_t FSize = 0;
  std::string_view FPrevious;   // the path of the line before, as written
  std::string FScratch;         // a decoded path
};

// The distinct file-backed mappings listed in the text of a /proc/PID/maps
// file (a path starting with "/" and an inode other than 0), in the order
// first seen, without those of the image path; "\012" in a path is the
// newline that /proc escapes.
std::vector<TMappedFile> ParseMappedFiles(std::string_view maps, std::u16string_view image);

// The file-backed mapping that holds the address, in the text of a
// /proc/PID/maps file; false when no such mapping holds it.
bool FindMappedFile(std::string_view maps, const void* address, TMappedFile& file);

// Ends a process with SIGKILL; with waitForEnd, returns once it has ended
// (it may not be reaped yet).  With a start time other than 0 only the
// process that started then is signalled: an id that was reused in between
// is left alone.  Never signals id 0, ids of 2^31 or more (kill(2) would read
// them as process groups), a thread that does not lead its process, or this
// process.  False with the last error: EINVAL for those ids, ESRCH for a
// process that is gone or started at another time, EPERM when the process
// may not be signalled.
bool TerminateProcess(Cardinal id, std::uint64_t startTime, bool waitForEnd = false);

// For tests: while it lives, TerminateProcess hands every id and start time
// it is asked to terminate to the observer first.
class ScopedTerminationObserver {
 public:
  using TObserver = void (*)(Cardinal id, std::uint64_t startTime);
  explicit ScopedTerminationObserver(TObserver observer);
  ~ScopedTerminationObserver();
  ScopedTerminationObserver(const ScopedTerminationObserver&) = delete;
  ScopedTerminationObserver& operator=(const ScopedTerminationObserver&) = delete;

 private:
  TObserver FPrevious;
};

// The last error of a termination that was not permitted ("access denied").
inline constexpr Cardinal ErrorNotPermitted = EPERM;

// Stands in for enabling the debug privilege: while it lives, CAP_KILL is in
// the calling thread's effective set, if it is permitted but was not
// effective; the previous set is restored at the end of its scope.
class TKillCapability {
 public:
  TKillCapability();
  ~TKillCapability();
  TKillCapability(const TKillCapability&) = delete;
  TKillCapability& operator=(const TKillCapability&) = delete;

  // Whether it was raised here (false when it was not permitted, or already
  // effective, so that having it changes nothing).
  bool Raised() const { return FRaised; }

 private:
  bool FRaised = false;
};

// There is no window system: no process has top-level windows, so a quit
// message reaches no one and a process's window caption is empty.
inline void PostQuitToWindowsOf(Cardinal /*processId*/) {}
inline std::u16string WindowCaptionOf(Cardinal /*processId*/) { return {}; }

}  // namespace platform
