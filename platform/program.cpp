#include "platform/program.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

#include "platform/text.h"

namespace platform {

namespace {

struct TArgv {
  int Count = 0;
  char** Values = nullptr;
};

TArgv& KeptArgv() {
  static TArgv argv;
  return argv;
}

void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Signals that a fault of this program raises; holding them would not keep
// them from ending it.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

}  // namespace

TTerminationHold::TTerminationHold() {
  sigset_t held, previous;
  sigfillset(&held);  // the C library keeps back the signals it needs itself
  for (const int signal : FaultSignals) sigdelset(&held, signal);
  if (::pthread_sigmask(SIG_BLOCK, &held, &previous) != 0) return;
  for (int signal = 1; signal < NSIG && signal <= 64; ++signal)
    if (sigismember(&held, signal) == 1 && sigismember(&previous, signal) == 0)
      FHeld |= std::uint64_t{1} << (signal - 1);
}

TTerminationHold::~TTerminationHold() {
  sigset_t released;
  sigemptyset(&released);
  for (int signal = 1; signal < NSIG && signal <= 64; ++signal)
    if ((FHeld >> (signal - 1) & 1) != 0) sigaddset(&released, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &released, nullptr);
}

void StartProgram(int argc, char** argv) {
  KeptArgv() = {argc, argv};
  SetDisposition(SIGPIPE, SIG_IGN);
  SetDisposition(SIGXFSZ, SIG_IGN);
  SetDisposition(SIGCHLD, SIG_DFL);
}

const std::vector<std::u16string>& ProgramArguments() {
  // Decoded here rather than in StartProgram, so that a failure to decode
  // arrives inside the caller's exception handling.
  static const std::vector<std::u16string> arguments = [] {
    const TArgv& argv = KeptArgv();
    std::vector<std::u16string> decoded;
    for (int i = 0; i < argv.Count && argv.Values[i] != nullptr; ++i)
      decoded.push_back(FromUtf8(argv.Values[i]));
    return decoded;
  }();
  return arguments;
}

void ExitProgram(int exitCode) { std::exit(exitCode); }

}  // namespace platform
