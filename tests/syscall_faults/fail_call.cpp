// Loaded into the dynamic build with LD_PRELOAD, it fails one call of a C library function whose
// failure no system call can bring about: the posix_spawn attribute and file action calls and the
// signal set calls make none, and sigaction, signal, sigprocmask and fcntl fail only for
// arguments that tollvane never passes.
//
// TOLLVANE_FAIL_CALL=NAME:N fails the Nth call of NAME with the error its manual gives for it.
// TOLLVANE_CALL_LOG=PATH gets a line "NAME CONTEXT" for each call, CONTEXT being "child" while the
// file actions or attributes of a child are set up, else "-".

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

// The file actions and attributes alive: the context of a signal set call.
int child_setups = 0;

// Plain data, set before any constructor of tollvane's could call us.
char failing_name[64] = "";
long failing_call = 0;

// pip, started by tollvane, must not load us too.
__attribute__((constructor)) void read_settings() {
  if (const char* setting = getenv("TOLLVANE_FAIL_CALL")) {
    const char* colon = strrchr(setting, ':');
    const auto length = colon == nullptr ? 0 : static_cast<std::size_t>(colon - setting);
    if (colon != nullptr && length < sizeof failing_name) {
      memcpy(failing_name, setting, length);
      failing_name[length] = '\0';
      failing_call = strtol(colon + 1, nullptr, 10);
    }
  }
  unsetenv("LD_PRELOAD");
}

void log_call(const char* name) {
  const char* path = getenv("TOLLVANE_CALL_LOG");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = std::string(name) + (child_setups > 0 ? " child\n" : " -\n");
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

// Counts a call of `name`; true for the one to fail.
bool fails(const char* name, long& calls) {
  ++calls;
  log_call(name);
  return calls == failing_call && strcmp(failing_name, name) == 0;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The C library's function of the same name, found once.
#define REAL(name) static const auto real = next<decltype(&::name)>(#name)

// A failed call of the form that returns -1 and sets errno.
int refuse(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

int posix_spawnattr_init(posix_spawnattr_t* attr) {
  REAL(posix_spawnattr_init);
  static long calls = 0;
  if (fails("posix_spawnattr_init", calls)) return ENOMEM;
  const int result = real(attr);
  if (result == 0) ++child_setups;
  return result;
}

int posix_spawnattr_destroy(posix_spawnattr_t* attr) {
  REAL(posix_spawnattr_destroy);
  --child_setups;
  return real(attr);
}

int posix_spawnattr_setsigmask(posix_spawnattr_t* attr, const sigset_t* mask) {
  REAL(posix_spawnattr_setsigmask);
  static long calls = 0;
  return fails("posix_spawnattr_setsigmask", calls) ? EINVAL : real(attr, mask);
}

int posix_spawnattr_setsigdefault(posix_spawnattr_t* attr, const sigset_t* defaults) {
  REAL(posix_spawnattr_setsigdefault);
  static long calls = 0;
  return fails("posix_spawnattr_setsigdefault", calls) ? EINVAL : real(attr, defaults);
}

int posix_spawnattr_setflags(posix_spawnattr_t* attr, short flags) {
  REAL(posix_spawnattr_setflags);
  static long calls = 0;
  return fails("posix_spawnattr_setflags", calls) ? EINVAL : real(attr, flags);
}

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) {
  REAL(posix_spawn_file_actions_init);
  static long calls = 0;
  if (fails("posix_spawn_file_actions_init", calls)) return ENOMEM;
  const int result = real(actions);
  if (result == 0) ++child_setups;
  return result;
}

int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* actions) {
  REAL(posix_spawn_file_actions_destroy);
  --child_setups;
  return real(actions);
}

int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int new_fd) {
  REAL(posix_spawn_file_actions_adddup2);
  static long calls = 0;
  return fails("posix_spawn_file_actions_adddup2", calls) ? ENOMEM : real(actions, fd, new_fd);
}

int sigemptyset(sigset_t* set) {
  REAL(sigemptyset);
  static long calls = 0;
  return fails("sigemptyset", calls) ? refuse(EINVAL) : real(set);
}

int sigaddset(sigset_t* set, int number) {
  REAL(sigaddset);
  static long calls = 0;
  return fails("sigaddset", calls) ? refuse(EINVAL) : real(set, number);
}

int sigaction(int number, const struct sigaction* action, struct sigaction* old) {
  REAL(sigaction);
  static long calls = 0;
  return fails("sigaction", calls) ? refuse(EINVAL) : real(number, action, old);
}

int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  REAL(sigprocmask);
  static long calls = 0;
  return fails("sigprocmask", calls) ? refuse(EINVAL) : real(how, set, old);
}

sighandler_t signal(int number, sighandler_t handler) {
  REAL(signal);
  static long calls = 0;
  if (fails("signal", calls)) {
    errno = EINVAL;
    return SIG_ERR;
  }
  return real(number, handler);
}

int fcntl(int fd, int command, ...) {
  REAL(fcntl);
  static long calls = 0;
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fails("fcntl", calls) ? refuse(EBADF) : real(fd, command, argument);
}

}  // extern "C"
