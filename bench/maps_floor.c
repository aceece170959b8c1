/* The least a locked-file search can do: read every process's mappings once,
 * through /proc, into one buffer, and look for a name in them.  Timed beside
 * Tarnwick as the floor of what it could reach.
 *
 *   maps_floor NAME
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static char buffer[1 << 16];
  DIR* proc = opendir("/proc");
  if (proc == NULL) return 1;
  int holders = 0;
  for (struct dirent* entry; (entry = readdir(proc)) != NULL;) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/%s/maps", entry->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    int holds = 0;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      holds |= memmem(buffer, (size_t)n, argv[1], strlen(argv[1])) != NULL;
    holders += holds;
    close(fd);
  }
  closedir(proc);
  printf("%d\n", holders);
  return 0;
}
