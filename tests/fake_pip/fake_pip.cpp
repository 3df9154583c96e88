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
//   install.ignore_ctrl_c          (Windows) present: an install ignores Ctrl-C and stays
//                                  install.sleep ms, then writes FAKE_PIP_DIR/ended and succeeds
//   freeze.ctrl_c_exit,            (Windows) an exit code: the run writes its listing (an install
//   install.ctrl_c_exit            "Collecting NAME\nDownloading 50%", no line end), raises
//                                  Ctrl-C on the console and ends with that code the moment it
//                                  comes, as a process with no handler of its own does
//   freeze.signal, outdated.signal (POSIX) a signal number the listing run kills itself with,
//                                  after writing its listing
//   pip.conf                       lines "NAME=VALUE": settings as pip's configuration file
//                                  gives them; the environment ranks above it, as in pip.
//                                  PIP_QUIET above 0 silences the outdated table,
//                                  PIP_VERBOSE above 0 adds location and installer columns, and
//                                  PIP_INCLUDE_EDITABLE (true unless "0", "no", "false", "off")
//                                  adds the rows of outdated.editable
//   python.encoding                present: listings are written as Python writes a pipe, in
//                                  PYTHONIOENCODING if set, else the locale's character set (the
//                                  ANSI code page on Windows); a character that does not fit
//                                  ends the run with status 1, as UnicodeEncodeError does
//
// FAKE_PIP_DIR/environment gets one line per run: the argument list, then NAME=VALUE for each of
// the settings above that the run's environment holds, tab-separated.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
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
#else
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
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

const char* const kSettings[] = {"PYTHONIOENCODING", "PIP_NO_INPUT", "PIP_FORMAT",
                                 "PIP_QUIET",        "PIP_VERBOSE",  "PIP_INCLUDE_EDITABLE"};

void log_environment(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
  for (const char* name : kSettings) {
    if (const char* value = std::getenv(name)) line += std::string("\t") + name + "=" + value;
  }
  std::ofstream(scenario_dir() + "/environment", std::ios::binary | std::ios::app) << line << "\n";
}

// A setting as pip reads it: the environment first, then the configuration file.
std::string setting(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return value;
  std::string conf;
  read_file("pip.conf", conf);
  std::istringstream lines(conf);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  }
  return "";
}

bool is_true(std::string value) {
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !value.empty() && value != "0" && value != "no" && value != "false" && value != "off";
}

// The outdated table as pip's settings shape it.
std::string outdated_table(const std::string& listing) {
  if (std::atoi(setting("PIP_QUIET").c_str()) > 0) return "";
  std::string table = listing;
  std::string editable;
  if (is_true(setting("PIP_INCLUDE_EDITABLE")) && read_file("outdated.editable", editable)) {
    table += editable;
  }
  if (std::atoi(setting("PIP_VERBOSE").c_str()) <= 0) return table;
  std::istringstream lines(table);
  std::string verbose;
  int number = 0;
  for (std::string line; std::getline(lines, line); ++number) {
    const bool cr = line.ends_with('\r');
    if (cr) line.pop_back();
    if (number >= 2 && !line.empty()) line += " /site-packages pip";
    verbose += line + (cr ? "\r\n" : "\n");
  }
  return verbose;
}

#ifdef _WIN32
// UTF-8 as `code_page`; false when a character does not fit, as a strict encoder fails.
bool encode(const std::string& text, std::string& out, UINT code_page) {
  if (text.empty()) return true;
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                            static_cast<int>(text.size()), nullptr, 0);
  if (wide_size <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      wide_size);
  BOOL lossy = FALSE;
  const bool utf8 = code_page == CP_UTF8;
  const int size = WideCharToMultiByte(code_page, 0, wide.data(), wide_size, nullptr, 0, nullptr,
                                       utf8 ? nullptr : &lossy);
  out.assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), wide_size, out.data(), size, nullptr,
                      utf8 ? nullptr : &lossy);
  return !lossy;
}

bool encode_as_python(const std::string& text, std::string& out) {
  std::string codec = setting("PYTHONIOENCODING");
  codec = codec.substr(0, codec.find(':'));
  for (char& c : codec) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return encode(text, out, codec == "utf-8" || codec == "utf8" ? CP_UTF8 : GetACP());
}
#else
bool encode_as_python(const std::string& text, std::string& out) {
  std::setlocale(LC_CTYPE, "");
  std::string codec = setting("PYTHONIOENCODING");
  codec = codec.substr(0, codec.find(':'));
  if (codec.empty()) codec = nl_langinfo(CODESET);
  iconv_t converter = iconv_open(codec.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  out.assign(4 * text.size() + 4, '\0');
  char* from = in.data();
  std::size_t from_left = in.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  const bool ok = iconv(converter, &from, &from_left, &to, &to_left) != static_cast<size_t>(-1);
  iconv_close(converter);
  out.resize(out.size() - to_left);
  return ok;
}
#endif

#ifdef _WIN32
DWORD ctrl_c_exit_code = 0;

BOOL WINAPI exit_on_ctrl_c(DWORD) { ExitProcess(ctrl_c_exit_code); }

BOOL WINAPI ignore_ctrl_c(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

// With NAME.ctrl_c_exit in the scenario, ends the run by a Ctrl-C of its own: with
// 0xC000013A as on Windows, or 0 as under Wine.
void end_by_ctrl_c(const std::string& name) {
  std::string code;
  if (!read_file(name + ".ctrl_c_exit", code)) return;
  std::cout.flush();
  ctrl_c_exit_code = static_cast<DWORD>(std::strtoul(code.c_str(), nullptr, 10));
  SetConsoleCtrlHandler(exit_on_ctrl_c, TRUE);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  Sleep(10000);
  std::exit(97);  // no Ctrl-C came
}
#endif

int print_listing(const std::string& name) {
  std::string output;
  read_file(name + ".out", output);
  if (name == "outdated") output = outdated_table(output);
  std::string unused;
  if (read_file("python.encoding", unused)) {
    std::string encoded;
    if (!encode_as_python(output, encoded)) {
      std::cerr << "UnicodeEncodeError: a character of the listing does not fit the encoding\n";
      return 1;
    }
    output = encoded;
  }
  std::cout.write(output.data(), static_cast<std::streamsize>(output.size()));
  std::cout.flush();
#ifdef _WIN32
  end_by_ctrl_c(name);
#endif
#ifndef _WIN32
  std::string signal;
  if (read_file(name + ".signal", signal)) {
    std::signal(std::atoi(signal.c_str()), SIG_DFL);
    ::kill(::getpid(), std::atoi(signal.c_str()));
  }
#endif
  return status_from(name + ".status");
}

int install(const std::string& name) {
  std::cout << "Collecting " << name << "\n" << std::flush;
  const int sleep_ms = status_from("install.sleep");
#ifdef _WIN32
  std::string unused;
  if (read_file("install.ctrl_c_exit", unused)) {
    std::cout << "Downloading 50%";
    end_by_ctrl_c("install");
  }
  if (read_file("install.ignore_ctrl_c", unused)) {
    // A handler of its own: Wine does not hold a typed Ctrl-C back from a process that merely
    // asked to ignore it.
    SetConsoleCtrlHandler(ignore_ctrl_c, TRUE);
    Sleep(static_cast<DWORD>(sleep_ms));
    std::ofstream(scenario_dir() + "/ended", std::ios::binary) << "ended\n";
    std::cout << "Successfully installed " << name << "\n";
    return 0;
  }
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
  log_environment(args);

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
