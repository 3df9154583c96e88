// The peak memory of whole runs over large listings, against the listing's own size. Each case
// runs in a forked child of its own, so that no case inherits the peak of another; the peak is
// the child's getrusage maximum resident set, taken as it is.
//
// The budget is 4 times the listing plus 4 MiB; a case over it fails the benchmark.
//
// "in-process" hands the run a prepared listing, moved in as a capture would be; "child" reads
// it from a real child through SystemProcessRunner: a shell script named pip, alone on PATH,
// that cats the listing file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "run_end.h"
#include "run_sequence.h"
#include "run_state.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;

std::string package(long i) { return "package-" + std::to_string(i); }

// What pip freeze prints: "name==version" lines.
void write_freeze_listing(const fs::path& path, long entries) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path.string());
  for (long i = 0; i < entries; ++i) {
    std::fprintf(out, "%s==1.%ld.%ld\n", package(i).c_str(), i % 100, i % 10);
  }
  std::fclose(out);
}

// What pip list --outdated prints in columns, each padded to its widest entry.
void write_outdated_listing(const fs::path& path, long rows) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path.string());
  const int width = static_cast<int>(package(rows > 0 ? rows - 1 : 0).size());
  std::fprintf(out, "%-*s Version Latest Type\n%s ------- ------ -----\n", width, "Package",
               std::string(static_cast<std::size_t>(width), '-').c_str());
  for (long i = 0; i < rows; ++i) {
    std::fprintf(out, "%-*s 1.%ld.%ld  %-6s wheel\n", width, package(i).c_str(), i % 10, i % 10,
                 "2.0.0");
  }
  std::fclose(out);
}

std::string read_whole(const fs::path& path) {
  // Exactly its size, as a capture joined once would hold it.
  std::string text(fs::file_size(path), '\0');
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in || std::fread(text.data(), 1, text.size(), in) != text.size()) {
    throw std::runtime_error("cannot read " + path.string());
  }
  std::fclose(in);
  return text;
}

// Plays pip by handing over listings read beforehand, moved out so that only the run holds them.
class PreparedPip : public tollvane::ProcessRunner {
 public:
  PreparedPip(std::string freeze, std::string outdated)
      : freeze_(std::move(freeze)), outdated_(std::move(outdated)) {}
  tollvane::Captured capture(const tollvane::Args& args,
                             const tollvane::EnvironmentOverrides&) override {
    return {0, std::move(args.at(1) == "freeze" ? freeze_ : outdated_)};
  }
  long long call(const tollvane::Args&) override { return 0; }

 private:
  std::string freeze_;
  std::string outdated_;
};

// Answers from a script and counts the lines that tell whether the run did its work; it keeps
// nothing else, so that the run's memory is all that is measured.
class CountingConsole : public tollvane::Console {
  // A line as it is said, without the "\n" that tests/texts.h holds it with.
  static bool is_line(std::string_view line, std::string_view text) {
    return text.size() == line.size() + 1 && text.starts_with(line) && text.ends_with('\n');
  }

 public:
  explicit CountingConsole(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  std::string prompt(std::string_view) override {
    if (next_ == answers_.size()) throw tollvane::EndOfInput();
    return answers_[next_++];
  }
  void say(std::string_view line) override {
    if (is_line(line, tollvane::texts::kAdded)) ++added;
    if (is_line(line, tollvane::texts::kNotFound)) ++not_found;
    if (line.ends_with(count_words_)) outdated = std::atol(std::string(line).c_str());
  }
  long added = 0;
  long not_found = 0;
  long outdated = -1;

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
  // The count line after its number: "0 Of ...\n" less the "0" and the "\n".
  const std::string count_words_ =
      tollvane::texts::count_line(0).substr(1, tollvane::texts::count_line(0).size() - 2);
};

enum class Kind { manual, manual_snapshot, outdated, outdated_full_freeze };
enum class Runner { in_process, child };

struct Case {
  Kind kind;
  Runner runner;
  long entries;
};

struct Files {
  fs::path freeze;    // `entries` packages
  fs::path outdated;  // `entries` rows
  fs::path one;       // a freeze listing of one package
};

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::manual:
      return "manual";
    case Kind::manual_snapshot:
      return "manual, snapshot";
    case Kind::outdated:
      return "outdated";
    case Kind::outdated_full_freeze:
      return "outdated, full freeze";
  }
  return "";
}

bool is_manual(Kind kind) { return kind == Kind::manual || kind == Kind::manual_snapshot; }

// What the run reads: the freeze listing, and in mode outdated the outdated listing too.
std::uintmax_t listing_bytes(const Case& c, const Files& files) {
  if (is_manual(c.kind)) return fs::file_size(files.freeze);
  const fs::path& freeze = c.kind == Kind::outdated ? files.one : files.freeze;
  return fs::file_size(freeze) + fs::file_size(files.outdated);
}

// The whole run, in the child. Returns whether it did what the listings call for.
bool run_case(const Case& c, const Files& files, const fs::path& bin, const fs::path& work) {
  const fs::path& freeze = c.kind == Kind::outdated ? files.one : files.freeze;
  std::vector<std::string> answers = {"", "", "", ""};
  answers.push_back(c.kind == Kind::manual_snapshot ? "y" : "n");
  if (is_manual(c.kind)) {
    answers.insert(answers.end(),
                   {"manual", package(0), package(c.entries / 2), package(c.entries - 1),
                    "not-installed", "done", "n", "n", "n", ""});
  } else {
    answers.insert(answers.end(), {"outdated", "q"});
  }
  CountingConsole console(std::move(answers));
  tollvane::SystemTextFiles disk;
  tollvane::RunState state;
  if (::chdir(work.c_str()) != 0) return false;
  try {
    if (c.runner == Runner::in_process) {
      PreparedPip pip(read_whole(freeze), is_manual(c.kind) ? "" : read_whole(files.outdated));
      tollvane::run_sequence(state, console, pip, disk);
    } else {
      ::setenv("TOLLVANE_BENCH_FREEZE", freeze.c_str(), 1);
      ::setenv("TOLLVANE_BENCH_OUTDATED", files.outdated.c_str(), 1);
      ::setenv("PATH", bin.c_str(), 1);
      tollvane::SystemProcessRunner pip;
      tollvane::run_sequence(state, console, pip, disk);
    }
  } catch (const tollvane::Quit&) {
  }
  if (is_manual(c.kind)) return console.added == 3 && console.not_found == 1;
  return console.outdated == c.entries;
}

struct Peak {
  bool ok = false;
  long max_rss_kib = 0;
};

Peak measure(const Case& c, const Files& files, const fs::path& bin, const fs::path& work) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(channel[0]);
    Peak peak;
    try {
      peak.ok = run_case(c, files, bin, work);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    peak.max_rss_kib = usage.ru_maxrss;  // KiB on Linux
    const bool sent = ::write(channel[1], &peak, sizeof peak) == sizeof peak;
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  Peak peak;
  const bool got = ::read(channel[0], &peak, sizeof peak) == sizeof peak;
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) peak.ok = false;
  return peak;
}

fs::path find_cat() {
  for (const char* candidate : {"/bin/cat", "/usr/bin/cat"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  throw std::runtime_error("no cat found");
}

void write_pip_script(const fs::path& bin) {
  fs::create_directories(bin);
  const fs::path script = bin / "pip";
  std::FILE* out = std::fopen(script.c_str(), "w");
  if (!out) throw std::runtime_error("cannot write " + script.string());
  std::fprintf(out,
               "#!/bin/sh\n"
               "case \"$1\" in\n"
               "  freeze) exec %s \"$TOLLVANE_BENCH_FREEZE\" ;;\n"
               "  list) exec %s \"$TOLLVANE_BENCH_OUTDATED\" ;;\n"
               "esac\n",
               find_cat().c_str(), find_cat().c_str());
  std::fclose(out);
  fs::permissions(script, fs::perms::owner_all);
}

std::vector<long> sizes_from(int argc, char** argv) {
  if (argc < 2) return {10000, 100000, 1000000};
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  return sizes;
}

}  // namespace

// Usage: tollvane_memory_bench [ENTRIES...]   (default: 10000 100000 1000000)
int main(int argc, char** argv) {
  try {
    const std::vector<long> sizes = sizes_from(argc, argv);
    char pattern[] = "/tmp/tollvane-memory-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary directory");
    const fs::path root = pattern;
    const fs::path bin = root / "bin";
    const fs::path work = root / "work";
    fs::create_directories(work);
    write_pip_script(bin);

    bool all_ok = true;
    std::printf("%-22s %-10s %9s %12s %14s %7s %12s\n", "mode", "pip", "entries", "listing MiB",
                "peak RSS MiB", "ratio", "4x+4 MiB");
    for (const long entries : sizes) {
      Files files{root / ("freeze-" + std::to_string(entries)),
                  root / ("outdated-" + std::to_string(entries)), root / "freeze-1"};
      write_freeze_listing(files.freeze, entries);
      write_outdated_listing(files.outdated, entries);
      write_freeze_listing(files.one, 1);
      for (const Kind kind :
           {Kind::manual, Kind::manual_snapshot, Kind::outdated, Kind::outdated_full_freeze}) {
        for (const Runner runner : {Runner::in_process, Runner::child}) {
          const Case c{kind, runner, entries};
          const Peak peak = measure(c, files, bin, work);
          const double listing = static_cast<double>(listing_bytes(c, files)) / (1 << 20);
          const double rss = static_cast<double>(peak.max_rss_kib) / 1024;
          const double budget = 4 * listing + 4;
          const char* verdict = !peak.ok ? "  FAILED" : rss > budget ? "  OVER BUDGET" : "";
          std::printf("%-22s %-10s %9ld %12.1f %14.1f %7.2f %12.1f%s\n", kind_name(kind),
                      runner == Runner::in_process ? "in-process" : "child", entries, listing, rss,
                      rss / listing, budget, verdict);
          std::fflush(stdout);
          all_ok = all_ok && peak.ok && rss <= budget;
        }
      }
      fs::remove(files.freeze);
      fs::remove(files.outdated);
    }
    fs::remove_all(root);
    return all_ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tollvane_memory_bench: %s\n", e.what());
    return 1;
  }
}
