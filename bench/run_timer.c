/* Times whole programs, as an installer starts them: each command runs as a
 * process of its own (posix_spawn, output to /dev/null) and is waited for,
 * the commands taking turns at going first, and the median time of each is
 * printed in microseconds, one line per command in the order given.  A
 * shell's fork between the runs would add its own, much larger, start-up to
 * every one of them.
 *
 *   run_timer ROUNDS -- COMMAND [ARG...] [-- COMMAND [ARG...]]...
 */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { MaxCommands = 8 };

static long long Microseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static int Earlier(const void* a, const void* b) {
  const long long x = *(const long long*)a, y = *(const long long*)b;
  return (x > y) - (x < y);
}

/* The time of one run of the command, or -1 when it could not be run. */
static long long TimeOnce(char** command, const posix_spawn_file_actions_t* actions) {
  const long long start = Microseconds();
  pid_t child;
  if (posix_spawn(&child, command[0], actions, NULL, command, environ) != 0) return -1;
  int status;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return Microseconds() - start;
}

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 0;
  char** commands[MaxCommands];
  int count = 0;
  for (int i = 2; i < argc; ++i)
    if (strcmp(argv[i], "--") == 0 && i + 1 < argc && count < MaxCommands) {
      argv[i] = NULL;  /* ends the command before it */
      commands[count++] = &argv[i + 1];
    }
  if (rounds <= 0 || count == 0) {
    fprintf(stderr, "usage: run_timer ROUNDS -- COMMAND [ARG...] [-- COMMAND [ARG...]]...\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  long long* times = calloc((size_t)rounds * count, sizeof *times);
  if (times == NULL) return 1;
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < count; ++k) {
      const int c = (round + k) % count;
      const long long taken = TimeOnce(commands[c], &actions);
      if (taken < 0) {
        fprintf(stderr, "run_timer: cannot run %s\n", commands[c][0]);
        return 1;
      }
      times[c * rounds + round] = taken;
    }
  for (int c = 0; c < count; ++c) {
    qsort(times + c * rounds, rounds, sizeof *times, Earlier);
    printf("%lld\n", times[c * rounds + rounds / 2]);
  }
  free(times);
  return 0;
}
