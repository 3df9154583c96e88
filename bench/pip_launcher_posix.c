/* The least a program can do to run pip as tollvane does in mode all: start `pip freeze`, then
 * `pip install --upgrade NAME` for NAME1 to NAME<count>, one at a time, each by the full path
 * given, with our streams and environment, waited for to its end. The yardstick of
 * launch_bench.py.
 *
 *   pip_launcher_posix PIP PREFIX COUNT
 */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

extern char** environ;

static int run(const char* program, char* const* argv) {
  pid_t pid;
  int status = 0;
  const int error = posix_spawn(&pid, program, NULL, NULL, argv, environ);
  if (error != 0) {
    fprintf(stderr, "pip_launcher_posix: cannot start %s: %s\n", program, strerror(error));
    exit(1);
  }
  if (waitpid(pid, &status, 0) != pid) {
    perror("pip_launcher_posix: waitpid");
    exit(1);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
  char name[1024];
  long count;
  long i;
  if (argc != 4) {
    fprintf(stderr, "usage: pip_launcher_posix PIP PREFIX COUNT\n");
    return 2;
  }
  count = strtol(argv[3], NULL, 10);
  {
    char* const freeze[] = {"pip", "freeze", NULL};
    if (run(argv[1], freeze) != 0) return 1;
  }
  for (i = 1; i <= count; ++i) {
    char* const install[] = {"pip", "install", "--upgrade", name, NULL};
    snprintf(name, sizeof name, "%s%ld", argv[2], i);
    if (run(argv[1], install) != 0) return 1;
  }
  return 0;
}
