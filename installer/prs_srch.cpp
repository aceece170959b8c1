#include "installer/prs_srch.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "runtime/file_mask.h"

namespace tarnwick {

namespace {

using platform::TMappedFile;

bool HasDirectoryPart(const string& name) { return name.find(u'/') != string::npos; }

// Whether no id comes twice, as in the ascending list of the system: then
// each process found is new to the list and needs no look-up.
bool Unique(const std::vector<Cardinal>& ids) {
  return std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end();
}

// k / (n - 1) * 100 rounded to the nearest integer, halves to the even one;
// a single id is the whole search.
Integer PercentDone(std::size_t k, std::size_t n) {
  if (n <= 1) return 100;
  const std::size_t numerator = k * 100, denominator = n - 1;
  std::size_t percent = numerator / denominator;
  const std::size_t twiceRest = 2 * (numerator % denominator);
  if (twiceRest > denominator || (twiceRest == denominator && percent % 2 == 1)) ++percent;
  return static_cast<Integer>(percent);
}

// Whether the process being read shares this program's mount namespace,
// asked of /proc at most once and only when a deleted file's path decides.
class TNamespaceQuestion {
 public:
  explicit TNamespaceQuestion(const platform::TProcessReader& process) : FProcess(process) {}
  bool Own() const {
    if (!FOwn) FOwn = FProcess.InOwnMountNamespace();
    return *FOwn;
  }

 private:
  const platform::TProcessReader& FProcess;
  mutable std::optional<bool> FOwn;
};

// A name looked for with a directory part.  A file it reaches is found by
// its device and inode as the kernel maps it, whatever path a process shows
// (another mount namespace shows other files under the same paths).  Its
// path, taken physically as the kernel resolves it, finds only a mapping of
// a deleted file (one replaced by an installer, say), and only in a process
// of this mount namespace.  The path is held both as the bytes /proc gives
// and as converted text.
class TFileTarget {
 public:
  explicit TFileTarget(const string& name) {
    platform::TFileIdentity identity;
    if (platform::MappedFileIdentity(name, identity)) FIdentity = identity;
    const string physical = platform::PhysicalPath(name);
    if (physical.empty()) return;
    FDeleted = physical + u" (deleted)";
    FDeletedBytes = platform::ToUtf8(FDeleted);
  }
  // A mapping as /proc gives it, before it is converted.
  bool Reached(std::string_view path, const platform::TFileIdentity& identity,
               const TNamespaceQuestion& process) const {
    return IsFile(identity) || (!FDeletedBytes.empty() && path == FDeletedBytes && process.Own());
  }
  bool Reached(std::u16string_view path, const platform::TFileIdentity& identity,
               const TNamespaceQuestion& process) const {
    return IsFile(identity) || (!FDeleted.empty() && path == FDeleted && process.Own());
  }

 private:
  bool IsFile(const platform::TFileIdentity& identity) const { return FIdentity && identity == *FIdentity; }

  std::optional<platform::TFileIdentity> FIdentity;
  string FDeleted;
  std::string FDeletedBytes;
};

}  // namespace

// The names of one search and how a file is matched against them.  With
// paths, only names with a directory part can match; without, the file-name
// part of the path a process shows is matched, as a mask or (the older
// family) exactly, in every process: a bare name names no one file.
class TProcessSearcher::TMatcher {
 public:
  TMatcher(const rtl::TStringList& names, bool withPaths, bool asMasks)
      : FWithPaths(withPaths), FAsMasks(asMasks) {
    for (const auto& item : names) {
      if (withPaths) {
        if (HasDirectoryPart(item.Text)) FTargets.emplace_back(item.Text);
      } else {
        // A malformed mask fails the search before anything is found.
        if (asMasks) rtl::MatchesMask(u"", item.Text);
        FNames.push_back(item.Text);
      }
    }
  }

  // A mapping as /proc gives it, before it is converted.
  bool Matches(const platform::TMapping& file, const TNamespaceQuestion& process) const {
    if (FWithPaths) return Reached(file.Path, file.Identity, process);
    // Only the file-name part is converted, into the one buffer.
    platform::FromUtf8(file.Path.substr(file.Path.rfind('/') + 1), FName);
    return NameMatches(FName);
  }
  bool Matches(const TMappedFile& file, const TNamespaceQuestion& process) const {
    if (FWithPaths) return Reached(std::u16string_view(file.Path), file.Identity, process);
    // The long form of a name is the name itself here.
    const std::u16string_view path(file.Path);
    return NameMatches(path.substr(path.rfind(u'/') + 1));
  }
  // Whether a module of the process being read matches (a mapping other
  // than its image's): decided on the bytes /proc gives, before anything is
  // converted.
  bool AnyModule(platform::TProcessReader& process, const TNamespaceQuestion& question) const {
    platform::TMapping mapping;
    for (std::size_t at = 0; process.NextMapping(at, mapping);)
      if (mapping.Path != process.Image() && Matches(mapping, question)) return true;
    return false;
  }

 private:
  template <class TPath>
  bool Reached(TPath path, const platform::TFileIdentity& identity, const TNamespaceQuestion& process) const {
    for (const auto& target : FTargets)
      if (target.Reached(path, identity, process)) return true;
    return false;
  }
  bool NameMatches(std::u16string_view name) const {
    for (const auto& pattern : FNames)
      if (FAsMasks ? rtl::MatchesMask(name, pattern) : name == pattern) return true;
    return false;
  }

  bool FWithPaths;
  bool FAsMasks;
  std::vector<TFileTarget> FTargets;
  std::vector<string> FNames;
  mutable string FName;  // one buffer for every name converted
};

bool TProcessSearcher::RunningProcessIds(std::vector<Cardinal>& ids) const {
  return platform::ListProcessIds(ids);
}

std::vector<Cardinal> TProcessSearcher::IdsToSearch() const {
  std::vector<Cardinal> ids;
  if (!RunningProcessIds(ids)) {
    const Cardinal code = platform::GetLastError();
    throw EProcessSearchError(u"Could not list the running processes: " + platform::SystemMessage(code) +
                              u" (" + platform::IntToStr(code) + u")");
  }
  return ids;
}

Integer TProcessSearcher::SearchProcesses() {
  Processes.clear();
  WasCanceled = false;
  CompareWithPaths = false;
  if (!ProcessToSearch.empty()) {
    CompareWithPaths = HasDirectoryPart(ProcessToSearch);
  } else {
    for (const auto& item : ModulsToFind) {
      if (HasDirectoryPart(item.Text)) {
        CompareWithPaths = true;
        break;
      }
    }
  }
  switch (PlatformFamily()) {
    case TPlatformFamily::Nt: SearchByPsapi(); break;
    case TPlatformFamily::Win9x: SearchByToolHelp(); break;
    case TPlatformFamily::Other: break;
  }
  return ProcessInfoCount();
}

TProcessInfo& TProcessSearcher::Found(Cardinal id, const platform::TProcessFiles& files, bool isNew) {
  TProcessInfo& entry = isNew ? *Processes.emplace_back(std::make_unique<TProcessInfo>()) : *AddProcessInfo(id);
  entry.ProcessID = id;
  entry.ProcessName = files.Image.Path;
  entry.StartTime = files.StartTime;
  return entry;
}

bool TProcessSearcher::Report(Integer percent, const string& name) {
  if (FonProgress) FonProgress(percent, name, WasCanceled);
  return !WasCanceled;
}

void TProcessSearcher::SearchByPsapi() {
  Processes.clear();
  const std::vector<Cardinal> ids = IdsToSearch();
  rtl::TStringList name;
  if (!ProcessToSearch.empty()) name.Add(ProcessToSearch);
  const TMatcher nameTest(name, CompareWithPaths, true);
  const TMatcher moduleTest(ModulsToFind, CompareWithPaths, true);
  // With modules to look for and no one to report each process to, the
  // mappings decide before anything else of a process is read.
  const bool mappingsDecide = ProcessToSearch.empty() && !ModulsToFind.Empty() && !FonProgress;
  const bool unique = Unique(ids);
  const Cardinal own = platform::CurrentProcessId();
  platform::TProcessReader reader;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (ids[k] == own || !reader.Open(ids[k])) continue;
    const TNamespaceQuestion process(reader);
    if (mappingsDecide && !moduleTest.AnyModule(reader, process)) continue;
    platform::TProcessFiles files;
    if (!reader.ReadFiles(files, {ReadsStartTimes(), ListsModules(), !ProcessToSearch.empty()}) ||
        files.Image.Path.empty())
      continue;
    if (!Report(PercentDone(k, ids.size()), files.Image.Path)) return;
    TProcessInfo* entry = nullptr;
    if (!ProcessToSearch.empty()) {
      if (!nameTest.Matches(files.Image, process)) continue;
      entry = &Found(ids[k], files, unique);
    } else if (ModulsToFind.Empty()) {
      entry = &Found(ids[k], files, unique);
    }
    if (!ListsModules()) {
      if (entry == nullptr && !ModulsToFind.Empty() && (mappingsDecide || moduleTest.AnyModule(reader, process)))
        Found(ids[k], files, unique);
      continue;
    }
    rtl::TStringList modules;
    for (auto& module : files.Modules) {
      if (ModulsToFind.Empty()) {
        modules.Add(std::move(module.Path));
        continue;
      }
      const bool hit = moduleTest.Matches(module, process);
      if (hit && entry == nullptr) entry = &Found(ids[k], files, unique);
      modules.Add(std::move(module.Path), hit ? 1 : 0);
    }
    if (entry != nullptr) entry->ProcessModules = std::move(modules);
  }
}

void TProcessSearcher::SearchByToolHelp() {
  Processes.clear();
  const std::vector<Cardinal> ids = IdsToSearch();
  rtl::TStringList name;
  if (!ProcessToSearch.empty()) name.Add(ProcessToSearch);
  const TMatcher nameTest(name, CompareWithPaths, false);
  const TMatcher moduleTest(ModulsToFind, CompareWithPaths, false);
  const auto moduleHit = [&](const platform::TProcessFiles& files, const TNamespaceQuestion& process) {
    for (const auto& module : files.Modules)
      if (moduleTest.Matches(module, process)) return true;
    return false;
  };
  const Cardinal own = platform::CurrentProcessId();
  platform::TProcessReader reader;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    platform::TProcessFiles files;
    if (ids[k] == own || !reader.Open(ids[k]) || !reader.ReadFiles(files, {ReadsStartTimes(), true}) ||
        files.Image.Path.empty())
      continue;
    const TNamespaceQuestion process(reader);
    // The snapshot's first process only ever gets the module test.
    if (k == 0) {
      if (moduleHit(files, process)) Found(ids[k], files, false);
      continue;
    }
    const bool selected = !ProcessToSearch.empty() ? nameTest.Matches(files.Image, process)
                          : ModulsToFind.Empty()   ? true
                                                   : moduleHit(files, process);
    if (selected) Found(ids[k], files, false);
    if (!Report(0, files.Image.Path)) return;
  }
}

bool TProcessSearcher::DestroyProcesses() {
  bool all = true;
  for (const auto& entry : Processes) {
    const bool ended = entry->ProcessID <= 0xFFFFFFFFu &&
                       platform::TerminateProcess(static_cast<Cardinal>(entry->ProcessID), entry->StartTime, true);
    all = all && ended;
  }
  return all;
}

TProcessInfo* TProcessSearcher::AddProcessInfo(NativeUInt ProcessID) {
  if (TProcessInfo* known = ProcessInfoByHandle(ProcessID)) return known;
  auto& entry = Processes.emplace_back(std::make_unique<TProcessInfo>());
  entry->ProcessID = ProcessID;
  return entry.get();
}

TProcessInfo* TProcessSearcher::ProcessInfoByHandle(NativeUInt ProcessID) const {
  for (const auto& entry : Processes)
    if (entry->ProcessID == ProcessID) return entry.get();
  return nullptr;
}

void TProcessSearcher::StopModul(const string& ProcessName) {
  ProcessToSearch = ProcessName;
  if (SearchProcesses() > 0 && Processes.front()->ProcessID > 0)
    platform::PostQuitToWindowsOf(static_cast<Cardinal>(Processes.front()->ProcessID));
}

void TProcessSearcher::StopModulByID(Cardinal ProcessID) { platform::PostQuitToWindowsOf(ProcessID); }

void TProcessSearcher::GetProcessesList(std::vector<TProcessInfo*>& List, bool /*FillWindowCaptions*/) {
  // Captions are looked up whatever the flag says.
  List.clear();
  for (const auto& entry : Processes) {
    if (entry->ProcessID > 0) {
      const string caption = platform::WindowCaptionOf(static_cast<Cardinal>(entry->ProcessID));
      if (!caption.empty()) entry->WindowCaption = caption;
    }
    List.push_back(entry.get());
  }
}

TProcessInfo* TProcessSearcher::GetProcessInfo(Integer Index) const {
  if (Index < 0 || Index >= ProcessInfoCount()) return nullptr;
  return Processes[static_cast<std::size_t>(Index)].get();
}

string ExistingLongPathName(const string& name) {
  // There are no short names: the long form of an existing file's name is
  // the name itself, and any other name is kept as it is.
  return name;
}

}  // namespace tarnwick
