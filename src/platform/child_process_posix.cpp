#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process_posix.h"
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
    // Not SIGHUP: caught, it is at default in the child anyway; ignored on entry (nohup), it is
    // meant for the child as well.
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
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

// The interpreter named on the "#!" line of `path` when that interpreter does not exist.
std::optional<std::string> missing_interpreter(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  char head[256];
  const ssize_t got = ::read(file.get(), head, sizeof head);
  if (got < 2 || head[0] != '#' || head[1] != '!') return std::nullopt;
  std::string_view line(head + 2, static_cast<std::size_t>(got) - 2);
  line = line.substr(0, line.find('\n'));
  const std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return std::nullopt;
  line.remove_prefix(begin);
  const std::string interpreter(line.substr(0, line.find_first_of(" \t")));
  if (::access(interpreter.c_str(), F_OK) == 0) return std::nullopt;
  return interpreter;
}

std::string start_failure(const std::string& program, int error) {
  std::string text = "cannot start '" + program + "': ";
  if (error == ENOENT) {
    if (const auto interpreter = missing_interpreter(program)) {
      text += "bad interpreter '" + *interpreter + "': ";
    }
  }
  return text + errno_text(error);
}

// Starts `args`, found as execvp finds a program, by its full path; `stdout_fd` < 0 keeps our
// own stdout. The program found is the one that runs or fails: there is no second try.
pid_t spawn(const Args& args, int stdout_fd, const EnvironmentOverrides& overrides = {}) {
  // Nothing more starts once the run is interrupted.
  throw_if_interrupted();
  const std::optional<std::string> program =
      find_program(args[0], search_directories(search_path()));
  if (!program) {
    throw ProgramNotStarted("cannot start '" + args[0] + "': " + errno_text(ENOENT) +
                            " (is it on PATH?)");
  }
  std::vector<char*> argv = pointers_to(args);
  const std::vector<std::string> environment =
      overrides.empty() ? std::vector<std::string>{} : environment_with(overrides);
  std::vector<char*> envp = pointers_to(environment);

  FileActions actions;
  if (stdout_fd >= 0) actions.redirect_stdout(stdout_fd);
  SpawnAttributes attributes;
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(),
                                  argv.data(), overrides.empty() ? environ : envp.data());
  if (error != 0) throw ProgramNotStarted(start_failure(*program, error));
  return pid;
}

// A started child, waited for whatever happens meanwhile: the run never leaves one behind.
// SIGTERM and SIGHUP that reach us while it runs are passed on to it.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    try {
      wait_until_ended();
    } catch (const std::exception&) {
      // Nothing left to wait for.
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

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
    if (!child_end_wakes_waits() && !ended_) check(0);
    // SIGCHLD and the interrupts are held back between the check and the wait, so none is lost.
    while (!ended()) ::sigsuspend(&interrupt_wait_mask());
  }

  void check(int flags) {
    pass_on(SIGTERM, passed_terminate_);
    pass_on(SIGHUP, passed_hangup_);
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
    }
    if (got < 0) throw std::runtime_error("cannot wait for a child: " + errno_text(errno));
    if (got == pid_) {
      ended_ = true;
      status_ = status;
    }
  }

  void pass_on(int signal, bool& passed) {
    if (passed || !interrupt_received(signal)) return;
    ::kill(pid_, signal);
    passed = true;
  }

  pid_t pid_;
  bool ended_ = false;
  int status_ = 0;
  bool passed_terminate_ = false;
  bool passed_hangup_ = false;
};

// Waits until `fd` is readable or a signal arrives; false for the signal.
bool wait_readable(int fd) {
  if (!child_end_wakes_waits() || fd >= FD_SETSIZE) return true;  // the read itself waits
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  const int ready = ::pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &interrupt_wait_mask());
  if (ready < 0 && errno != EINTR) {
    throw std::runtime_error("cannot wait for the output of a child: " + errno_text(errno));
  }
  return ready > 0;
}

// One piece of a captured output, mapped straight from the system, so that it goes back the
// moment it is copied out, whatever the allocator would keep.
class Block {
 public:
  static constexpr std::size_t kSize = std::size_t{1} << 20;

  Block() {
    void* const data =
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(data);
  }
  ~Block() { release(); }
  Block(Block&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), used_(std::exchange(other.used_, 0)) {}
  Block& operator=(Block&&) = delete;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  char* free_space() { return data_ + used_; }
  std::size_t free_size() const { return kSize - used_; }
  void add(std::size_t size) { used_ += size; }
  std::string_view bytes() const { return {data_, used_}; }
  void release() {
    if (data_) ::munmap(data_, kSize);
    data_ = nullptr;
    used_ = 0;
  }

 private:
  char* data_ = nullptr;
  std::size_t used_ = 0;
};

// Output read in blocks and joined once at the end: growing never copies it, and the join holds
// little more than the output itself.
class Blocks {
 public:
  // Reads what `fd` has; false at its end.
  bool read_from(int fd, const std::string& program) {
    if (blocks_.empty() || blocks_.back().free_size() == 0) blocks_.emplace_back();
    Block& last = blocks_.back();
    for (;;) {
      const ssize_t got = ::read(fd, last.free_space(), last.free_size());
      if (got >= 0) {
        last.add(static_cast<std::size_t>(got));
        return got > 0;
      }
      if (errno != EINTR) {
        throw std::runtime_error("cannot read the output of '" + program +
                                 "': " + errno_text(errno));
      }
    }
  }

  std::string join() {
    std::size_t size = 0;
    for (const Block& block : blocks_) size += block.bytes().size();
    std::string whole;
    whole.reserve(size);
    for (Block& block : blocks_) {
      whole.append(block.bytes());
      block.release();
    }
    blocks_.clear();
    return whole;
  }

 private:
  std::vector<Block> blocks_;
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

std::vector<std::string> search_directories(std::string_view path) {
  std::vector<std::string> directories;
  for (;;) {
    const std::size_t colon = path.find(':');
    directories.emplace_back(path.substr(0, colon));
    if (colon == std::string_view::npos) return directories;
    path.remove_prefix(colon + 1);
  }
}

std::string search_path() {
  if (const char* path = ::getenv("PATH")) return path;
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (fallback.empty()) return "/bin:/usr/bin";
  ::confstr(_CS_PATH, fallback.data(), fallback.size());
  fallback.pop_back();  // the terminating NUL
  return fallback;
}

std::optional<std::string> find_program(const std::string& name,
                                        const std::vector<std::string>& directories) {
  if (name.find('/') != std::string::npos) return name;
  for (const std::string& directory : directories) {
    std::string candidate = directory.empty() ? std::string(".") : directory;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Captured SystemProcessRunner::capture(const Args& args, const EnvironmentOverrides& overrides) {
  UniqueFd read_end;
  UniqueFd write_end;
  make_pipe(read_end, write_end);
  Child child(spawn(args, write_end.get(), overrides));
  write_end.reset();  // so that the read below sees the end when the child exits
  // Declared after the child, so that on a failure it closes first: a child blocked on a full
  // pipe must see it close before we wait for it.
  const UniqueFd output_pipe(read_end.release());

  Blocks output;
  for (;;) {
    // Once the child has ended, an interrupt is honoured even if something the child left
    // behind still holds the pipe open. Without one, the output is read to its end.
    if (interrupt_signal() != 0 && child.ended()) break;
    if (wait_readable(output_pipe.get()) && !output.read_from(output_pipe.get(), args[0])) break;
  }
  const long long status = child.wait();
  return {status, output.join()};
}

long long SystemProcessRunner::call(const Args& args) {
  Child child(spawn(args, -1));
  return child.wait();
}

}  // namespace tollvane
