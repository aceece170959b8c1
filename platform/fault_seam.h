// Tests only: one door through which a test makes a chosen call of the
// layer fail, or stops or ends the process right before it, so that a full
// disk, a failing device or a kill at the worst moment can be had on
// demand.  Without a hook installed every call runs as usual.
#pragma once

#include "platform/types.h"

namespace platform {

// The calls a hook is asked about, each right before it is made.
enum class TFaultPoint : unsigned char {
  Allocation,     // not asked by the layer: a test program that replaces operator new asks here
  Deletion,       // a listed file is taken from its name
  Restore,        // a file is put back under its name
  MakeDirectory,  // a directory is created
  Create,         // a file is created (named or unnamed)
  Link,           // a hard link is made
  Rename,         // a name is moved
  Unlink,         // a name is removed (a file or an empty directory)
  Read,           // file contents are read
  Write,          // file contents are written (one call of WriteAll)
  Sync,           // a file or directory is flushed to disk
  AttributeSet,   // owner and group, an extended attribute, the mode or the times are set
  NameCheck,      // whether anything has a file's name right after it left (never fails)
};

struct TFaultPointName {
  TFaultPoint Point;
  const char* Name;
};

// Every point with the name a test may give it, in the order above.
inline constexpr TFaultPointName FaultPointNames[] = {
    {TFaultPoint::Allocation, "allocation"}, {TFaultPoint::Deletion, "deletion"},
    {TFaultPoint::Restore, "restore"},       {TFaultPoint::MakeDirectory, "mkdir"},
    {TFaultPoint::Create, "create"},         {TFaultPoint::Link, "link"},
    {TFaultPoint::Rename, "rename"},         {TFaultPoint::Unlink, "unlink"},
    {TFaultPoint::Read, "read"},             {TFaultPoint::Write, "write"},
    {TFaultPoint::Sync, "sync"},             {TFaultPoint::AttributeSet, "attribute"},
    {TFaultPoint::NameCheck, "namecheck"},
};

// Answers the error (an errno value) the call at the point is to fail with,
// or 0 to let it run.  Asked on the thread that makes the call; it must not
// allocate (it is asked about allocations too) and may do anything else,
// such as stop or end the process.
using TFaultHook = Cardinal (*)(TFaultPoint point);

// Installs the hook while it lives; the one before it afterwards.
class TScopedFaultHook {
 public:
  explicit TScopedFaultHook(TFaultHook hook);
  ~TScopedFaultHook();
  TScopedFaultHook(const TScopedFaultHook&) = delete;
  TScopedFaultHook& operator=(const TScopedFaultHook&) = delete;

 private:
  TFaultHook FPrevious;
};

// For the layer, before each call at a point: true when the hook wants the
// call to fail, with errno set to its error.
bool FaultAt(TFaultPoint point);

}  // namespace platform
