#include "installer/trw_file_checks.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "installer/list_file.h"
#include "installer/own_temp_dir.h"
#include "installer/pel_sys_tools.h"
#include "installer/trw_exec.h"
#include "installer/win_utils.h"
#include "platform/backup.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/program.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "runtime/exceptions.h"
#include "runtime/guard.h"

namespace tarnwick {

namespace {

// How long -unlock waits in all for the processes it terminated to end,
// and how often it looks.
constexpr Cardinal UnlockWaitMilliseconds = 5000;
constexpr Cardinal UnlockPollMilliseconds = 10;

// Runs the body; an exception of the family becomes its "%s: %s" text
// (class name, message), anything else passes on.
template <class F>
string FailureOf(F&& body) {
  try {
    std::forward<F>(body)();
    return {};
  } catch (const std::exception& e) {
    const rtl::TExceptionText text = rtl::DescribeException(e);
    return text.ClassName + u": " + text.Message;
  }
}

string Quoted(const string& text) { return u"'" + text + u"'"; }

// A process that -unlock terminated: its id and start time.
struct TEndedProcess {
  Cardinal Id;
  std::uint64_t StartTime;
};

// Returns once every terminated process has ended, or the time is up.
void AwaitEnd(const std::vector<TEndedProcess>& processes) {
  for (Cardinal waited = 0; waited < UnlockWaitMilliseconds; waited += UnlockPollMilliseconds) {
    bool allEnded = true;
    for (std::size_t i = 0; i < processes.size() && allEnded; ++i)
      allEnded = platform::ProcessHasEnded(processes[i].Id, processes[i].StartTime);
    if (allEnded) return;
    platform::Sleep(UnlockPollMilliseconds);
  }
}

// The directory a listed name lies in and its last name: two entries with
// the same key name one file, whatever way the path takes.
struct TEntryKey {
  platform::TFileIdentity Directory;
  string Leaf;
  friend bool operator==(const TEntryKey&, const TEntryKey&) = default;
};

std::optional<TEntryKey> KeyOf(const string& name) {
  const std::size_t slash = name.rfind(platform::PathDelim);
  const string dir = slash == string::npos ? u"." : slash == 0 ? u"/" : name.substr(0, slash);
  TEntryKey key{{}, slash == string::npos ? name : name.substr(slash + 1)};
  if (!platform::FileIdentity(dir, key.Directory)) return std::nullopt;
  return key;
}

// The record of the original names in the backup directory.
constexpr char16_t BackupRecordName[] = u"ChkDelNames.txt";

// The delete check of one run: each file is backed up and deleted in list
// order up to the first that fails, and every file deleted is put back
// (also when an exception ends the check early), the last one first, so
// that each finds the room it left whatever the later ones took.  A backup
// that was not put back stays, and so does the directory holding it.
class TDeleteCheck {
 public:
  explicit TDeleteCheck(const platform::TOwnDirectory& directory) : FSet(directory, BackupRecordName) {}
  ~TDeleteCheck() {
    rtl::Guarded([this] { RestoreAll(false); });
  }
  TDeleteCheck(const TDeleteCheck&) = delete;
  TDeleteCheck& operator=(const TDeleteCheck&) = delete;

  void DeleteAll(const rtl::TStringList& files);
  // Puts back every file still deleted, whatever became of the others,
  // and then reports the kept backups in list order: with failureIsError
  // the first restore that failed is the check's error, and a report that
  // could not be made raises its failure once the others are made; every
  // other kept backup is reported on standard error.
  void RestoreAll(bool failureIsError = true);

  // What failed on the backup or restore side ("%s: %s"); empty: none.
  const string& Error() const { return FRestoreError.empty() ? FBackupError : FRestoreError; }
  bool AllPassed() const { return FAllPassed && !FLocked; }

 private:
  struct TDeleted {
    platform::TFileBackup Backup;
    std::optional<TEntryKey> Key;
    std::optional<platform::TRestoreResult> Unreported;  // restored or not, yet to be reported
    bool StillThereUnreported = false;                    // its name was taken right after it left
  };

  bool DeletedBefore(const std::optional<TEntryKey>& key) const;
  bool DeleteOne(Integer index, const string& name);
  void Report(const platform::TFileBackup& backup, platform::TRestoreResult result, bool failureIsError);
  void Keep(const platform::TFileBackup& backup, const string& reason);

  platform::TBackupSet FSet;
  std::vector<TDeleted> FDeleted;  // in the order deleted
  bool FAllPassed = false;
  bool FLocked = false;
  string FBackupError;
  string FRestoreError;
};

bool TDeleteCheck::DeletedBefore(const std::optional<TEntryKey>& key) const {
  if (!key) return false;
  for (const TDeleted& deleted : FDeleted)
    if (deleted.Key == key) return true;
  return false;
}

void TDeleteCheck::DeleteAll(const rtl::TStringList& files) {
  // Room for every entry first: a file goes on the list before it is
  // deleted, and nothing between its deletion and its listing can fail.
  FDeleted.reserve(static_cast<std::size_t>(files.Count()));
  for (Integer i = 0; i < files.Count(); ++i)
    if (!DeleteOne(i, files[i])) return;
  FAllPassed = true;
}

// False when the check stops at this file.
bool TDeleteCheck::DeleteOne(Integer index, const string& name) {
  std::optional<TEntryKey> key = KeyOf(name);
  // Listed again: it passed once, and its backup is the one to restore.
  if (DeletedBefore(key)) return true;
  const string backupName = u"ChkDelFile" + platform::IntToStr(index) + u".tmp";
  FDeleted.push_back({platform::TFileBackup(FSet, backupName), std::move(key), std::nullopt});
  platform::TFileBackup& backup = FDeleted.back().Backup;
  switch (backup.BackUpAndDelete(name)) {
    case platform::TBackupResult::Done:
      break;
    case platform::TBackupResult::SourceUnreadable:
    case platform::TBackupResult::NotDeletable:
      FLocked = true;
      FDeleted.pop_back();
      return false;
    case platform::TBackupResult::BackupFailed:
      FBackupError = u"EInOutError: Cannot back up " + Quoted(name) + u" as " + Quoted(backup.Path()) + u": " +
                     platform::SystemMessage(backup.Error());
      FDeleted.pop_back();
      return false;
  }
  if (backup.SourceNameTaken()) {
    // Reported with the others, once every file is back.
    FLocked = true;
    backup.Keep();
    FDeleted.back().StillThereUnreported = true;
    return false;
  }
  return true;
}

void TDeleteCheck::Keep(const platform::TFileBackup& backup, const string& reason) {
  platform::WriteStandardError(u"The backup of " + Quoted(backup.Source()) + u" is kept as " +
                               Quoted(backup.Path()) + u": " + reason + u"\r\n");
}

void TDeleteCheck::RestoreAll(bool failureIsError) {
  // Nothing is reported before every file is back: a report can wait on a
  // full pipe, or fail.
  for (auto deleted = FDeleted.rbegin(); deleted != FDeleted.rend(); ++deleted)
    if (deleted->Backup.Deleted()) deleted->Unreported = deleted->Backup.Restore();
  FSet.Finish();
  std::exception_ptr reportFailure;
  for (TDeleted& deleted : FDeleted) {
    const std::optional<platform::TRestoreResult> result = std::exchange(deleted.Unreported, std::nullopt);
    const bool stillThere = std::exchange(deleted.StillThereUnreported, false);
    if (!result && !stillThere) continue;
    // A report that cannot be made stops no other report.
    rtl::GuardedOr(
        [&] {
          if (stillThere)
            Keep(deleted.Backup, u"the file still exists after its deletion");
          else
            Report(deleted.Backup, *result, failureIsError);
        },
        [&] {
          if (!reportFailure) reportFailure = std::current_exception();
        });
  }
  // Never "nolock" or "lock" for a backup kept unreported.
  if (reportFailure && failureIsError && FRestoreError.empty()) std::rethrow_exception(reportFailure);
}

void TDeleteCheck::Report(const platform::TFileBackup& backup, platform::TRestoreResult result,
                          bool failureIsError) {
  string reason;
  switch (result) {
    case platform::TRestoreResult::Restored:
      return;
    case platform::TRestoreResult::NameTaken:
      FLocked = true;
      Keep(backup, u"another file has taken its name");
      return;
    case platform::TRestoreResult::Incomplete:
      reason = u"its extended attribute " + Quoted(platform::FromUtf8(backup.FailedAttribute())) +
               u" could not be set: ";
      break;
    case platform::TRestoreResult::Failed:
      break;
  }
  reason += platform::SystemMessage(backup.Error());
  if (failureIsError && FRestoreError.empty())
    FRestoreError = u"EInOutError: Cannot restore " + Quoted(backup.Source()) + u": " + reason +
                    u"; its backup is kept as " + Quoted(backup.Path());
  else
    Keep(backup, reason);
}

}  // namespace

void ExtendFileNames(rtl::TStringList& list) {
  TrimList(list);
  for (Integer i = 0; i < list.Count(); ++i)
    if (!IsAbsoluteName(list[i])) list.SetString(i, TCmdExecutor::ExtendFileName(list[i]));
}

void RemoveMissingFiles(rtl::TStringList& list) {
  for (Integer i = list.Count() - 1; i >= 0; --i)
    if (!platform::FileExists(list[i])) list.Delete(i);
}

void BuildFileList(const string& text, rtl::TStringList& list, bool removeMissing, bool extend) {
  list.Clear();
  SplitToList(text, u',', list);
  TrimList(list);
  // Lines appended lie beyond the walk: list files do not nest.
  for (Integer i = list.Count() - 1; i >= 0; --i) {
    if (list[i].front() != u'@') continue;
    rtl::Guarded([&] {
      const string name = extend ? TCmdExecutor::ExtendFileName(list[i].substr(1)) : list[i].substr(1);
      rtl::TStringList lines;
      if (ReadListFile(name, lines))
        for (const auto& line : lines) list.Add(line.Text);
    });
    list.Delete(i);
  }
  if (extend) ExtendFileNames(list);
  if (removeMissing) RemoveMissingFiles(list);
}

void WriteOutFile(const string& fileName, const string& text) {
  if (platform::Trim(fileName).empty()) return;
  // One buffer: the mark and the text land in one write.
  const std::string bytes = "\xEF\xBB\xBF" + platform::ToUtf8(text);
  (void)platform::WriteWholeFile(fileName, bytes.data(), bytes.size());
}

void TCmdExecutor::OutputResult(const string& outFile, const string& text) {
  const string destination = platform::AsciiLower(platform::Trim(outFile));
  if (destination.empty() || destination == u"console")
    WriteConsoleLine(text);
  else if (destination != u"no")
    WriteOutFile(outFile, text);
}

void TCmdExecutor::ReportLockingProcesses(const TMyProcessList& processes, const string& outFile,
                                          bool extendOut) {
  if (!ErrorStr.empty()) {
    WriteConsoleLine(u"error");
    OutputResult(outFile, ErrorStr);
  } else if (processes.Count() == 0) {
    WriteConsoleLine(u"nolock");
  } else {
    WriteConsoleLine(u"lock");
    OutputResult(outFile, processes.OutputProcessNames(u" ", u"\r\n", extendOut));
  }
}

void TCmdExecutor::CheckLockFiles(const string& inFile, const string& outFile, bool extendIn,
                                  bool extendOut) {
  ErrorStr.clear();
  rtl::TStringList files;
  TMyProcessList processes;
  ErrorStr = FailureOf([&] {
    BuildFileList(inFile, files, false, extendIn);
    if (!files.Empty()) FindLockingProcesses(files, processes, TLockSearch::Report);
  });
  ReportLockingProcesses(processes, outFile, extendOut);
}

void TCmdExecutor::UnLockFiles(const string& inFile, const string& outFile, bool extendIn,
                               bool extendOut) {
  ErrorStr.clear();
  rtl::TStringList files;
  TMyProcessList processes;
  ErrorStr = FailureOf([&] {
    BuildFileList(inFile, files, false, extendIn);
    if (files.Empty()) return;
    FindLockingProcesses(files, processes);
    std::vector<TEndedProcess> ended;
    ended.reserve(static_cast<std::size_t>(processes.Count()));
    for (Integer i = 0; i < processes.Count(); ++i) {
      const TMyProcess& process = processes.Items(i);
      if (KillProcess(process.ProcessID, process.StartTime)) ended.push_back({process.ProcessID, process.StartTime});
    }
    // A process still shutting down would be found again; one that refused
    // to end is found again at once, without a wait.
    AwaitEnd(ended);
    FindLockingProcesses(files, processes, TLockSearch::Report);
  });
  ReportLockingProcesses(processes, outFile, extendOut);
}

void TCmdExecutor::CheckDelFiles(const string& inFile, const string& outFile, bool extendIn) {
  ErrorStr.clear();
  bool answered = false;
  string checkError, answer;
  ErrorStr = FailureOf([&] {
    rtl::TStringList files;
    BuildFileList(inFile, files, true, extendIn);
    const platform::TOwnDirectory directory = CreateOwnTempDir(u"ChkDel");
    {
      // No signal that can wait ends the run before every deleted file is
      // back.
      const platform::TTerminationHold hold;
      TDeleteCheck check(directory);
      check.DeleteAll(files);
      check.RestoreAll();
      checkError = check.Error();
      if (!checkError.empty()) return;
      answer = check.AllPassed() ? u"nolock" : u"lock";
    }
    WriteConsoleLine(answer);
    answered = true;
  });
  if (ErrorStr.empty()) ErrorStr = checkError;
  if (!answered && !ErrorStr.empty()) {
    WriteConsoleLine(u"error");
    OutputResult(outFile, ErrorStr);
  }
}

void TCmdExecutor::OwnTest() {
  const platform::TOwnDirectory directory = CreateOwnTempDir(u"ChkDel");
  // Removed also when the line cannot be written.
  struct TRemoval {
    const platform::TOwnDirectory& Directory;
    ~TRemoval() { Directory.Remove(); }
  } removal{directory};
  WriteConsoleLine(u"sTempDir = " + directory.Path());
}

}  // namespace tarnwick
