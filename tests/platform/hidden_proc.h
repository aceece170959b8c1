// A child process that sees an empty tmpfs where /proc should be, in a
// mount namespace of its own, as a container or a sandbox may leave it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace platform_test {

// In the child: hides /proc; empty, or why it cannot.  Without the right
// to mount here, a user namespace may still give it.
inline std::string HideProc() {
  if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return std::string("cannot make a mount namespace: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  if (::mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return std::string("cannot mount a tmpfs over /proc: ") + std::strerror(errno);
  return "";
}

// Runs `body` in such a child; true with what it returned in `result`,
// false with `why` where /proc cannot be hidden.  The child only reports:
// the checks stay with the test.
inline bool RunWithProcHidden(const std::function<std::string()>& body, std::string& result, std::string& why) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) {
    why = "no pipe";
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string failure = HideProc();
    std::string report = "-" + failure;
    if (failure.empty()) {
      try {
        report = "+" + body();
      } catch (...) {
        report = "+<the child's body threw>";  // fails the test's comparison
      }
    }
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(channel[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while (child > 0 && ((n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) report.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child < 0 || report.empty()) {
    why = "the child that hides /proc did not report";
    return false;
  }
  (report[0] == '+' ? result : why) = report.substr(1);
  return report[0] == '+';
}

}  // namespace platform_test
