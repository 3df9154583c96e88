// Plays pip for the tests of the built program. It reads its scenario from the directory named
// by FAKE_PIP_DIR and appends every argument list it is given to FAKE_PIP_DIR/log, one JSON
// array per line, so a test can tell exactly which runs happened and in which order.
//
//   freeze.out, freeze.status      what `pip freeze` prints (bytes) and its exit status
//   outdated.out, outdated.status  the same for `pip list --outdated`
//   install.status                 lines "NAME<TAB>STATUS" for `pip install --upgrade NAME`
//   install.sleep                  milliseconds each install takes
//   install.ctrl_c                 (Windows) present: an install raises Ctrl-C on the console,
//                                  ignores it itself, stays install.sleep ms, then writes
//                                  FAKE_PIP_DIR/ended and succeeds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

std::string scenario_dir() {
  const char* dir = std::getenv("FAKE_PIP_DIR");
  return dir ? dir : ".";
}

bool read_file(const std::string& name, std::string& content) {
  std::ifstream in(scenario_dir() + "/" + name, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  content = buffer.str();
  return true;
}

int status_from(const std::string& name) {
  std::string text;
  return read_file(name, text) ? std::atoi(text.c_str()) : 0;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void log_run(const std::vector<std::string>& args) {
  std::string line = "[";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + json_string(args[i]);
  std::ofstream(scenario_dir() + "/log", std::ios::binary | std::ios::app) << line << "]\n";
}

int print_listing(const std::string& name) {
  std::string output;
  read_file(name + ".out", output);
  std::cout.write(output.data(), static_cast<std::streamsize>(output.size()));
  std::cout.flush();
  return status_from(name + ".status");
}

int install(const std::string& name) {
  std::cout << "Collecting " << name << "\n" << std::flush;
  const int sleep_ms = status_from("install.sleep");
#ifdef _WIN32
  std::string unused;
  if (read_file("install.ctrl_c", unused)) {
    // As a user's Ctrl-C during the install would: every process on the console gets it.
    SetConsoleCtrlHandler(nullptr, TRUE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(static_cast<DWORD>(sleep_ms));
    std::ofstream(scenario_dir() + "/ended", std::ios::binary) << "ended\n";
    std::cout << "Successfully installed " << name << "\n";
    return 0;
  }
#endif
  if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  std::string table;
  read_file("install.status", table);
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.rfind('\t');
    if (tab != std::string::npos && line.substr(0, tab) == name) {
      const int status = std::atoi(line.c_str() + tab + 1);
      if (status != 0) {
        std::cerr << "ERROR: Could not install " << name << "\n";
        return status;
      }
    }
  }
  std::cout << "Successfully installed " << name << "\n";
  return 0;
}

int run(const std::vector<std::string>& args) {
  // The log is written first, so that a run cut short by a signal is still on record.
  log_run(args);

  if (args.size() == 2 && args[1] == "freeze") return print_listing("freeze");
  if (args.size() == 3 && args[1] == "list" && args[2] == "--outdated") {
    return print_listing("outdated");
  }
  if (args.size() == 4 && args[1] == "install" && args[2] == "--upgrade") return install(args[3]);
  std::cerr << "fake pip: unexpected arguments\n";
  return 2;
}

}  // namespace

#ifdef _WIN32
// The arguments as the wide command line holds them, logged as UTF-8: the ANSI code page could
// not hold every name.
int wmain(int argc, wchar_t** argv) {
  // The scenario's bytes go out exactly, "\r\n" or not.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args{"pip"};
  for (int i = 1; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.pop_back();  // the terminator
    args.push_back(std::move(arg));
  }
  return run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args{"pip"};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return run(args);
}
#endif
