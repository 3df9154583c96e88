#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/interrupt.h"
#include "platform/os_posix.h"

extern char** environ;

namespace tollvane {

namespace {

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    // The child must not inherit our held-back SIGINT or our ignored SIGPIPE: pip should
    // react to Ctrl-C and to a closed pipe as it would when started from a shell.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void redirect_stdout(int fd) { posix_spawn_file_actions_adddup2(&actions_, fd, STDOUT_FILENO); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Our environment with `overrides` in place of any entry of the same name.
std::vector<std::string> environment_with(const EnvironmentOverrides& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) {
      return text.size() > o.first.size() && text.starts_with(o.first) &&
             text[o.first.size()] == '=';
    });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts `args` by bare name through the PATH search; `stdout_fd` < 0 keeps our own stdout.
pid_t spawn(const Args& args, int stdout_fd, const EnvironmentOverrides& overrides = {}) {
  std::vector<char*> argv = pointers_to(args);
  const std::vector<std::string> environment =
      overrides.empty() ? std::vector<std::string>{} : environment_with(overrides);
  std::vector<char*> envp = pointers_to(environment);

  FileActions actions;
  if (stdout_fd >= 0) actions.redirect_stdout(stdout_fd);
  SpawnAttributes attributes;
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(),
                                   overrides.empty() ? environ : envp.data());
  if (error != 0) {
    throw ProgramNotStarted("cannot start '" + args[0] + "': " + errno_text(error) +
                            " (is it on PATH?)");
  }
  return pid;
}

// Waits for the child whatever happens meanwhile: the run never leaves a child behind.
long long wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for a child: " + errno_text(errno));
  }
  // Ctrl-C reached the child as well; only now that it has ended does the run stop.
  throw_if_interrupted();
  if (WIFSIGNALED(status)) return -static_cast<long long>(WTERMSIG(status));
  return WEXITSTATUS(status);
}

class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  long long wait() {
    const pid_t pid = pid_;
    pid_ = -1;
    return wait_for(pid);
  }

 private:
  pid_t pid_;
};

// Both ends close on exec, so only the dup2 in the child keeps the write end open there.
void make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe(fds) != 0) throw ProgramNotStarted("cannot create a pipe: " + errno_text(errno));
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
    throw ProgramNotStarted("cannot create a pipe: " + errno_text(errno));
  }
}

}  // namespace

Captured SystemProcessRunner::capture(const Args& args, const EnvironmentOverrides& overrides) {
  UniqueFd read_end;
  UniqueFd write_end;
  make_pipe(read_end, write_end);
  ChildGuard child(spawn(args, write_end.get(), overrides));
  write_end.reset();  // so that the read below sees the end when the child exits

  std::string output;
  try {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        throw std::runtime_error("cannot read the output of '" + args[0] +
                                 "': " + errno_text(errno));
      }
    }
  } catch (...) {
    read_end.reset();  // a child blocked on a full pipe must see it close before we wait
    throw;
  }
  read_end.reset();
  return {child.wait(), std::move(output)};
}

long long SystemProcessRunner::call(const Args& args) {
  ChildGuard child(spawn(args, -1));
  return child.wait();
}

}  // namespace tollvane
