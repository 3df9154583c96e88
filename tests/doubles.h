#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace tollvane::testing {

// Answers prompts from a script and keeps the transcript as standard output would hold it with
// input read from a file: a prompt is followed directly by whatever comes next.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::vector<std::string> answers = {})
      : answers_(answers.begin(), answers.end()) {}

  std::string prompt(std::string_view text) override {
    transcript.append(text);
    if (answers_.empty()) throw EndOfInput();
    std::string answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  void say(std::string_view line) override {
    transcript.append(line);
    transcript += '\n';
  }
  std::size_t unread() const { return answers_.size(); }

  std::string transcript;

 private:
  std::deque<std::string> answers_;
};

struct Reply {
  std::string output;
  long long status = 0;
};

// Plays pip. Every run is written into the console's transcript as "[pip ...]" on a line of its
// own, so a test sees each run in its place among the messages.
class ScriptedProcessRunner : public ProcessRunner {
 public:
  explicit ScriptedProcessRunner(ScriptedConsole& console) : console_(console) {}

  Captured capture(const Args& args, const EnvironmentOverrides& overrides) override {
    record(args);
    environments.push_back(overrides);
    const Reply reply = find(args);
    return {reply.status, reply.output};
  }
  long long call(const Args& args) override {
    record(args);
    return find(args).status;
  }

  std::map<Args, Reply> replies;  // a run missing here prints nothing and succeeds
  bool missing = false;           // no pip on the search path at all
  std::vector<Args> runs;
  std::vector<EnvironmentOverrides> environments;  // of each captured run

 private:
  void record(const Args& args) {
    runs.push_back(args);
    std::string line = "[";
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    console_.transcript += line + "]\n";
    if (missing) throw ProgramNotStarted("cannot start 'pip': No such file or directory");
  }
  Reply find(const Args& args) const {
    const auto found = replies.find(args);
    return found == replies.end() ? Reply{} : found->second;
  }

  ScriptedConsole& console_;
};

class RecordingTextFiles : public TextFiles {
 public:
  void replace(const std::string& path, std::string_view text) override {
    if (fail) throw FileWriteError("cannot write " + path + ": No space left on device");
    files[path] = std::string(text);
  }
  std::map<std::string, std::string> files;
  bool fail = false;
};

}  // namespace tollvane::testing
