#include "platform/signal_names.h"

#include <signal.h>

#include <string_view>

namespace tollvane {

namespace {

struct Member {
  int number;
  std::string_view name;
};

// Every name of Python's signal module, with this platform's <signal.h> number, where the
// platform has it: the numbers differ (SIGBUS is 7 on Linux, 10 on macOS), and so do the names
// (SIGSTKFLT and SIGPWR on Linux, SIGEMT and SIGINFO on macOS). SIGRTMIN and SIGRTMAX are the C
// library's, asked at run time, as Python asks them.
int members(Member (&out)[48]) {
  int count = 0;
  const auto add = [&](int number, std::string_view name) { out[count++] = {number, name}; };
  add(SIGHUP, "SIGHUP");
  add(SIGINT, "SIGINT");
  add(SIGQUIT, "SIGQUIT");
  add(SIGILL, "SIGILL");
  add(SIGTRAP, "SIGTRAP");
  add(SIGABRT, "SIGABRT");
#ifdef SIGIOT
  add(SIGIOT, "SIGIOT");
#endif
#ifdef SIGEMT
  add(SIGEMT, "SIGEMT");
#endif
  add(SIGFPE, "SIGFPE");
  add(SIGKILL, "SIGKILL");
  add(SIGBUS, "SIGBUS");
  add(SIGSEGV, "SIGSEGV");
  add(SIGSYS, "SIGSYS");
  add(SIGPIPE, "SIGPIPE");
  add(SIGALRM, "SIGALRM");
  add(SIGTERM, "SIGTERM");
  add(SIGUSR1, "SIGUSR1");
  add(SIGUSR2, "SIGUSR2");
#ifdef SIGCLD
  add(SIGCLD, "SIGCLD");
#endif
  add(SIGCHLD, "SIGCHLD");
#ifdef SIGPWR
  add(SIGPWR, "SIGPWR");
#endif
#ifdef SIGIO
  add(SIGIO, "SIGIO");
#endif
  add(SIGURG, "SIGURG");
#ifdef SIGWINCH
  add(SIGWINCH, "SIGWINCH");
#endif
#ifdef SIGPOLL
  add(SIGPOLL, "SIGPOLL");
#endif
  add(SIGSTOP, "SIGSTOP");
  add(SIGTSTP, "SIGTSTP");
  add(SIGCONT, "SIGCONT");
  add(SIGTTIN, "SIGTTIN");
  add(SIGTTOU, "SIGTTOU");
  add(SIGVTALRM, "SIGVTALRM");
  add(SIGPROF, "SIGPROF");
  add(SIGXCPU, "SIGXCPU");
  add(SIGXFSZ, "SIGXFSZ");
#ifdef SIGRTMIN
  add(SIGRTMIN, "SIGRTMIN");
  add(SIGRTMAX, "SIGRTMAX");
#endif
#ifdef SIGINFO
  add(SIGINFO, "SIGINFO");
#endif
#ifdef SIGSTKFLT
  add(SIGSTKFLT, "SIGSTKFLT");
#endif
  return count;
}

}  // namespace

std::string_view signal_name(long long number) {
  Member all[48];
  const int count = members(all);
  // Of two names for one number, Python's enum keeps the one first in the alphabet as the
  // member (SIGABRT, not SIGIOT; SIGCHLD, not SIGCLD; SIGIO, not SIGPOLL).
  std::string_view name;
  for (int at = 0; at < count; ++at) {
    if (all[at].number == number && (name.empty() || all[at].name < name)) name = all[at].name;
  }
  return name;
}

}  // namespace tollvane
