#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process_posix.h"
#include "platform/interrupt.h"
#include "platform/interrupt_posix.h"
#include "platform/os_posix.h"
#include "text/quoting.h"

extern char** environ;

namespace tollvane {

namespace {

// A spawn call's result: a failure is not one of the program's, so it is no ProgramNotStarted.
void check_spawn_setup(int error, const char* call) {
  if (error != 0) {
    throw ChildSetupError(std::string("cannot set up a child process: ") + call + ": " +
                          errno_text(error));
  }
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    check_spawn_setup(posix_spawnattr_init(&attr_), "posix_spawnattr_init");
    try {
      set_up();
    } catch (...) {
      posix_spawnattr_destroy(&attr_);
      throw;
    }
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  void set_up() {
    // pip should react to Ctrl-C, a closed pipe and a size limit as it would when started from
    // a shell: nothing blocked, and what we ignore for ourselves at its default. The interrupts
    // we catch are at their default after exec anyway; one ignored on entry stays ignored.
    sigset_t none;
    check_spawn_setup(sigemptyset(&none) == 0 ? 0 : errno, "sigemptyset");
    check_spawn_setup(posix_spawnattr_setsigmask(&attr_, &none), "posix_spawnattr_setsigmask");
    sigset_t defaults;
    check_spawn_setup(sigemptyset(&defaults) == 0 ? 0 : errno, "sigemptyset");
    for (const int signal : {SIGCHLD, SIGPIPE, SIGXFSZ}) {
      check_spawn_setup(sigaddset(&defaults, signal) == 0 ? 0 : errno, "sigaddset");
    }
    check_spawn_setup(posix_spawnattr_setsigdefault(&attr_, &defaults),
                      "posix_spawnattr_setsigdefault");
    check_spawn_setup(
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "posix_spawnattr_setflags");
  }

  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() {
    check_spawn_setup(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
  }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void redirect_stdout(int fd) {
    check_spawn_setup(posix_spawn_file_actions_adddup2(&actions_, fd, STDOUT_FILENO),
                      "posix_spawn_file_actions_adddup2");
  }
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
  for (const auto& [name, value] : overrides)
    entries.push_back(std::string(name).append("=").append(value));
  return entries;
}

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string start_failure(const std::string& program, int error) {
  std::string text = "cannot start '" + program + "': ";
  if (const auto interpreter = interpreter_at_fault(program, error)) {
    text += "bad interpreter " + repr(*interpreter) + ": ";
  }
  return text + errno_text(error);
}

// "Permission denied", or why a candidate could not be looked at, where there was one; else no
// such file.
std::string not_found(const std::string& name, const ProgramSearch& search) {
  if (!search.failed.empty()) {
    return "cannot start '" + search.failed + "': " + errno_text(search.error);
  }
  return "cannot start '" + name + "': " + errno_text(ENOENT) + " (is it on PATH?)";
}

// What posix_spawn needs, made before the child starts.
struct SpawnPlan {
  std::string program;
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;
};

SpawnPlan plan(const Args& args, const EnvironmentOverrides& overrides, ProgramOrigin origin) {
  const std::vector<std::string> directories = search_directories(search_path());
  ProgramSearch search = search_program(args[0], directories);
  if (!search.program) throw ProgramNotStarted(not_found(args[0], search));
  if (origin == ProgramOrigin::active_environment) {
    if (auto why = outside_environment(args[0], *search.program, ::getenv("VIRTUAL_ENV"))) {
      throw ProgramNotStarted(*std::move(why));
    }
  }
  SpawnPlan plan{*std::move(search.program), pointers_to(args), {}, {}};
  if (!overrides.empty()) {
    plan.environment = environment_with(overrides);
    plan.envp = pointers_to(plan.environment);
  }
  return plan;
}

// A child started from `args`, found as execvp finds a program and started by its full path
// (the program found is the one that runs or fails: there is no second try), and waited for
// whatever happens meanwhile: the run never leaves one behind. `stdout_fd` < 0 keeps our own
// stdout. An interrupt that the child does not get by itself is passed on to it.
class RunningChild {
 public:
  RunningChild(const Args& args, int stdout_fd, ProgramOrigin origin,
               const EnvironmentOverrides& overrides = {}) {
    // Nothing more starts once the run is interrupted.
    throw_if_interrupted();
    const SpawnPlan how = plan(args, overrides, origin);
    FileActions actions;
    if (stdout_fd >= 0) actions.redirect_stdout(stdout_fd);
    const SpawnAttributes attributes;
    // Held until a second interrupt can find the child to kill; one that came meanwhile is
    // honoured here.
    const InterruptsHeld held;
    throw_if_interrupted();
    const int error = ::posix_spawn(&pid_, how.program.c_str(), actions.get(), attributes.get(),
                                    how.argv.data(), how.envp.empty() ? environ : how.envp.data());
    if (error != 0) throw ProgramNotStarted(start_failure(how.program, error));
    note_running_child(pid_);
  }
  ~RunningChild() {
    try {
      wait_until_ended();
    } catch (const std::exception&) {
      // Nothing left to wait for.
    }
  }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // Whether the child has ended, without waiting.
  bool ended() {
    if (!ended_) check(WNOHANG);
    return ended_;
  }

  // Its exit status, or minus the signal that ended it. An interrupt fails the run only now that
  // the child has ended.
  long long wait() {
    wait_until_ended();
    throw_if_interrupted();
    if (WIFSIGNALED(status_)) return -static_cast<long long>(WTERMSIG(status_));
    return WEXITSTATUS(status_);
  }

 private:
  void wait_until_ended() {
    if (!child_end_wakes_waits()) {
      if (!ended_) check(0);
      return;
    }
    // Each check comes after the wait that a signal would end, so none is lost.
    while (!ended()) {
      if (wait_ready(-1, 0) < 0) {
        throw std::runtime_error("cannot wait for a child: " + errno_text(errno));
      }
    }
  }

  void check(int flags) {
    if (!passed_on_) {
      if (const int signal = signal_to_pass_on()) {
        ::kill(pid_, signal);
        passed_on_ = true;
      }
    }
    int status = 0;
    pid_t got = 0;
    {
      // The number is forgotten as the child is reaped, before anything could reuse it.
      const InterruptsHeld held;
      while ((got = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
      }
      if (got == pid_) note_running_child(0);
    }
    if (got < 0) throw std::runtime_error("cannot wait for a child: " + errno_text(errno));
    if (got == pid_) {
      ended_ = true;
      status_ = status;
    }
  }

  pid_t pid_ = 0;
  bool ended_ = false;
  int status_ = 0;
  bool passed_on_ = false;
};

// Reads what `fd` has onto the end of `output`; false at its end. Called once `fd` is readable,
// so it does not block.
bool read_into(std::string& output, int fd, const std::string& program) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got >= 0) {
      output.append(buffer, static_cast<std::size_t>(got));
      return got > 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno != EINTR) {
      throw std::runtime_error("cannot read the output of '" + program + "': " + errno_text(errno));
    }
  }
}

// Both ends close on exec, so only the dup2 in the child keeps the write end open there.
void make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  if (open_private_pipe(read_end, write_end) != nullptr) {
    throw ChildSetupError("cannot create a pipe: " + errno_text(errno));
  }
}

}  // namespace

Captured SystemProcessRunner::capture(const Args& args, const EnvironmentOverrides& overrides) {
  UniqueFd read_end;
  UniqueFd write_end;
  make_pipe(read_end, write_end);
  RunningChild child(args, write_end.get(), origin_, overrides);
  write_end.reset();  // so that the read below sees the end when the child exits
  // Declared after the child, so that on a failure it closes first: a child blocked on a full
  // pipe must see it close before we wait for it.
  const UniqueFd output_pipe(read_end.release());

  std::string output;
  for (;;) {
    // Once the child has ended, an interrupt is honoured even if something the child left
    // behind still holds the pipe open. Without one, the output is read to its end.
    if (interrupt_received() && child.ended()) break;
    const int ready = wait_ready(output_pipe.get(), POLLIN);
    if (ready < 0) {
      throw std::runtime_error("cannot wait for the output of a child: " + errno_text(errno));
    }
    if (ready > 0 && !read_into(output, output_pipe.get(), args[0])) break;
  }
  const long long status = child.wait();
  return {status, std::move(output)};
}

long long SystemProcessRunner::call(const Args& args) {
  RunningChild child(args, -1, origin_);
  return child.wait();
}

}  // namespace tollvane
