// What another user may reach.  setpriv keeps root's capabilities until it
// starts the program, so it starts even a program that its user may not
// reach; what that program starts in turn gets no such help, and nothing it
// finds closed is the fault under test.  A test that switches users asks
// first, as that user.
#pragma once

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace platform_test {

// Empty where user `id`, in its own group alone and without capabilities,
// may search every directory on the way to `path` and execute it (search
// it, for a directory); else what it may not.  Asked by root only.
inline std::string WhatUserCannotReach(unsigned id, const std::string& path) {
  // The directories on the way, then the path itself; made before the fork,
  // so that the child only makes system calls.
  std::vector<std::string> steps;
  for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    steps.push_back(path.substr(0, slash));
  steps.push_back(path);
  constexpr int NoSwitch = 255;  // the child's exit code where it could not become the user
  const pid_t child = ::fork();
  if (child == 0) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, id, id, id) != 0 ||
        ::syscall(SYS_setresuid, id, id, id) != 0)
      ::_exit(NoSwitch);
    // The exit code is the number of the first step that is closed.
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (::access(steps[i].c_str(), X_OK) != 0) ::_exit(static_cast<int>(std::min<std::size_t>(i + 1, 254)));
    ::_exit(0);
  }
  int status = 0;
  pid_t waited = -1;
  while (child > 0 && (waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  const std::string user = "user " + std::to_string(id);
  if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) == NoSwitch)
    return "cannot check what " + user + " may reach";
  const auto step = static_cast<std::size_t>(WEXITSTATUS(status));
  if (step == 0) return "";
  if (step >= steps.size()) return user + " may not execute or search " + path;
  return user + " may not reach " + path + ": " + steps[step - 1] + " is closed to it";
}

}  // namespace platform_test
